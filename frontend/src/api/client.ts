// Contract: the one way screens talk to the local server. Sends JSON with its Content-Type
// on every change; a refusal or a lost connection throws ApiError carrying the Failure of
// api/errors.ts (Thai message, raw detail, per-field findings).
import { describeFailure, networkFailure, type Failure } from "./errors.ts";

export class ApiError extends Error {
  readonly failure: Failure;
  constructor(failure: Failure) {
    super(failure.message);
    this.failure = failure;
  }
  get status(): number {
    return this.failure.status;
  }
}

// The Failure behind any thrown value, so a screen can show it the same way every time.
export function failureOf(error: unknown): Failure {
  if (error instanceof ApiError) return error.failure;
  return networkFailure(error instanceof Error ? error.message : String(error));
}

async function request<T>(method: string, path: string, body?: unknown): Promise<T> {
  const headers: Record<string, string> = { Accept: "application/json" };
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  let response: Response;
  try {
    response = await fetch(path, init);
  } catch (error) {
    throw new ApiError(networkFailure(error instanceof Error ? error.message : ""));
  }
  const text = response.status === 204 ? "" : await response.text();
  let payload: unknown = null;
  try {
    payload = text ? JSON.parse(text) : null;
  } catch {
    payload = text ? { detail: text } : null;
  }
  if (!response.ok) throw new ApiError(describeFailure(response.status, payload));
  return payload as T;
}

export const api = {
  get: <T>(path: string) => request<T>("GET", path),
  post: <T>(path: string, body: unknown = {}) => request<T>("POST", path, body),
  put: <T>(path: string, body: unknown = {}) => request<T>("PUT", path, body),
  patch: <T>(path: string, body: unknown = {}) => request<T>("PATCH", path, body),
  remove: <T>(path: string) => request<T>("DELETE", path),
};

// "?a=1&b=x" from the values that are set.
export function query(params: Record<string, string | number | boolean | null | undefined>): string {
  const search = new URLSearchParams();
  for (const [key, value] of Object.entries(params)) {
    if (value !== undefined && value !== null && value !== "") search.set(key, String(value));
  }
  const text = search.toString();
  return text ? `?${text}` : "";
}
