// A small front end: shows whether the local server is up, the running version, and the
// update check, and uses the two native abilities of the desktop window when present.
const $ = (id) => document.getElementById(id);

async function getJson(path) {
  const reply = await fetch(path, { headers: { Accept: "application/json" } });
  if (!reply.ok) throw new Error(`${path}: HTTP ${reply.status}`);
  return reply.json();
}

function show(id, text, good) {
  const element = $(id);
  element.textContent = text;
  element.className = good === undefined ? "" : good ? "status-ok" : "status-bad";
}

async function showHealth() {
  try {
    const health = await getJson("/api/health");
    show("health", health.status === "ok" ? "เซิร์ฟเวอร์พร้อมใช้งาน" : "เซิร์ฟเวอร์ตอบผิดปกติ", health.status === "ok");
  } catch (error) {
    show("health", "ติดต่อเซิร์ฟเวอร์ไม่ได้", false);
  }
}

async function showVersion() {
  try {
    const info = await getJson("/api/system/version");
    $("version").textContent = `เวอร์ชัน ${info.version} (${info.platform})`;
  } catch (error) {
    $("version").textContent = "";
  }
}

let downloadUrl = null;

async function checkForUpdate() {
  $("check").disabled = true;
  try {
    const update = await getJson("/api/system/update-check");
    downloadUrl = update.download_url;
    if (update.error) show("update", update.error, false);
    else if (update.update_available) show("update", `มีเวอร์ชันใหม่ ${update.latest}`, true);
    else show("update", "ใช้เวอร์ชันล่าสุดอยู่แล้ว", true);
    $("download").hidden = !(update.update_available && downloadUrl);
  } catch (error) {
    show("update", "ตรวจสอบเวอร์ชันล่าสุดไม่ได้", false);
  } finally {
    $("check").disabled = false;
  }
}

async function openDownload() {
  // The embedded web view ignores new windows, so outward links go through the bridge.
  if (window.nuvra && downloadUrl) await window.nuvra.open_external_url(downloadUrl);
  else if (downloadUrl) window.open(downloadUrl, "_blank", "noopener");
}

async function pickSavePath() {
  if (!window.nuvra) {
    show("save", "ใช้ได้เฉพาะในโปรแกรม Nuvra", false);
    return;
  }
  const path = await window.nuvra.pick_save_path("nuvra-backup.json");
  show("save", path ? path : "ยกเลิกแล้ว", path ? true : undefined);
}

window.addEventListener("DOMContentLoaded", () => {
  $("check").addEventListener("click", checkForUpdate);
  $("download").addEventListener("click", openDownload);
  $("pick").addEventListener("click", pickSavePath);
  $("bridge").textContent = window.nuvra ? "เชื่อมต่อกับหน้าต่างโปรแกรมแล้ว" : "เปิดจากเบราว์เซอร์ (ไม่มีความสามารถของหน้าต่างโปรแกรม)";
  showHealth();
  showVersion();
});
