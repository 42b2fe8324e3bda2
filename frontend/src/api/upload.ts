// Contract: sending a file as a multipart form with the progress of the upload. A refusal or
// a lost connection rejects with ApiError, as the JSON client does; the answer is JSON.
// Used for the upload restore, whose PIN rides in this one request's query and nowhere else.
import { ApiError } from "./client.ts";
import { describeFailure, networkFailure } from "./errors.ts";

export function uploadFile<T>(path: string, field: string, file: Blob, name: string, onProgress: (fraction: number) => void): Promise<T> {
  return new Promise((resolve, reject) => {
    const request = new XMLHttpRequest();
    request.open("POST", path);
    request.setRequestHeader("Accept", "application/json");
    request.upload.onprogress = (event) => {
      if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
    };
    request.upload.onload = () => onProgress(1);
    request.onerror = () => reject(new ApiError(networkFailure("upload failed")));
    request.onabort = () => reject(new ApiError(networkFailure("upload aborted")));
    request.onload = () => {
      let payload: unknown = null;
      try {
        payload = request.responseText ? JSON.parse(request.responseText) : null;
      } catch {
        payload = request.responseText ? { detail: request.responseText } : null;
      }
      if (request.status >= 200 && request.status < 300) resolve(payload as T);
      else reject(new ApiError(describeFailure(request.status, payload)));
    };
    const form = new FormData();
    form.append(field, file, name);
    request.send(form);
  });
}
