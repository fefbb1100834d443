// The paging marker moved to client/ui, where the todo views share it.
export { LoadMore, LOAD_MORE_MARGIN, type LoadMoreProps } from '../ui/LoadMore';
