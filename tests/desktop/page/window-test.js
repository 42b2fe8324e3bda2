// Drives the desktop window from inside its page: the local API, the persistent storage
// and both bridge methods. Everything it learns goes into one report, handed to the
// desktop's http(s) handler through the bridge itself; the test's fake browser writes it
// to a file for the test script to check.
const results = new URLSearchParams();
const record = (name, value) => {
  results.set(name, typeof value === "string" ? value : JSON.stringify(value));
  document.getElementById("results").textContent = [...results].map(([k, v]) => `${k} = ${v}`).join("\n");
};

async function readJson(path) {
  const reply = await fetch(path, { cache: "no-store" });
  return reply.json();
}

// Values the bridge must refuse without opening anything.
const REFUSED_URLS = {
  file: "file:///etc/hostname",
  mailto: "mailto:someone@example.com",
  javascript: "javascript:alert(1)",
  data: "data:text/html,hello",
  nuvra: "nuvra://open",
  upper_case_scheme: "HTTP://example.invalid/",
  space: "http://example.invalid/a b",
  newline: "http://example.invalid/a\nb",
  tab: "https://example.invalid/\tb",
  bare_scheme: "https://",
  number: 42,
  boolean: true,
  null: null,
  object: { url: "http://example.invalid/object" },
  list: ["http://example.invalid/list"],
  missing: undefined,
};

async function run() {
  const config = await readJson("/test-config.json");
  record("health", (await readJson("/api/health")).status);
  record("version", (await readJson("/api/system/version")).version);
  record("bridge", typeof window.nuvra === "object" && window.nuvra !== null ? "present" : "absent");

  const launches = Number(localStorage.getItem("launches") || "0") + 1;
  localStorage.setItem("launches", String(launches));
  record("launches", launches);

  if (config.save_dialog) {
    record("save_cancelled", await window.nuvra.pick_save_path("window-test.json"));
    record("save_chosen", await window.nuvra.pick_save_path("window-test.json"));
  }
  for (const [name, value] of Object.entries(REFUSED_URLS)) {
    record(`refused_${name}`, await window.nuvra.open_external_url(value));
  }
  // A message that is not JSON text reaches the native side unchecked by the wrapper.
  record("raw_object_reply",
         await window.webkit.messageHandlers.nuvra.postMessage({ method: "open_external_url", args: ["http://example.invalid/raw"] }));
  record("accepted", await window.nuvra.open_external_url("http://example.invalid/accepted?a=1&b=$(touch${IFS}pwned)"));
  document.getElementById("state").textContent = "done";
  await window.nuvra.open_external_url(`https://nuvra.test/report?${results}`);
}

run().catch((error) => {
  record("page_error", String(error));
  if (window.nuvra) window.nuvra.open_external_url(`https://nuvra.test/report?${results}`);
});
