// A service read with the device's local copy behind it.

import { isTransientFailure } from './api';

/**
 * Runs `read`; when it fails because the service cannot be reached
 * (isTransientFailure), answers from the local copy instead. `local`
 * answering null means there is none here: the service's failure stands.
 * Every other failure of the service stands, and a failing local read
 * raises its own error (a text meant for the user, such as "needs a
 * connection").
 */
export async function serviceOrLocal<T>(read: () => Promise<T>, local: () => Promise<T | null>): Promise<T> {
  try {
    return await read();
  } catch (error) {
    if (!isTransientFailure(error)) throw error;
    const answer = await local();
    if (answer === null) throw error;
    return answer;
  }
}
