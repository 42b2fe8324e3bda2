// The one view library of the dashboard: Preact with htm tagged templates. Every value
// placed in a template is escaped by Preact; nothing is ever set through innerHTML.
export { html } from "htm/preact";
export type { ComponentChildren, VNode } from "preact";
