// Texts that the sync queue's conflict actions and the editor's conflict
// panel both show.

export const TAKE_SERVICE_TITLE = '采用服务端版本？';
export const TAKE_SERVICE_LABEL = '采用服务端版本';
export const OVERWRITE_SERVICE_TITLE = '覆盖服务端版本？';
