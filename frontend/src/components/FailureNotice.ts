// A refusal as the user reads it: the Thai message, and the server's own text only behind
// "รายละเอียด".
import type { Failure } from "../api/errors.ts";
import { html } from "./html.ts";

export function DetailDisclosure({ detail }: { detail: string | null }) {
  if (!detail) return null;
  return html`<details class="raw-detail"><summary>รายละเอียด</summary><pre>${detail}</pre></details>`;
}

export function FailureNotice({ failure, prefix = "" }: { failure: Failure | null; prefix?: string }) {
  if (!failure) return null;
  return html`<div class="notice error" role="alert">
    <p>${prefix}${failure.message}</p>
    <${DetailDisclosure} detail=${failure.detail} />
  </div>`;
}
