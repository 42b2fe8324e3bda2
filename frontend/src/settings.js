// Backup settings: the folder and how many days of backups to keep.
// The window's native bridge can only show a save dialog, not a folder chooser, so the
// folder is typed in; the server checks that it exists.

async function loadSettings() {
  const form = byId("settings-form");
  try {
    const settings = await api.get("/api/portfolio/app-settings");
    setField(form, "backup_dir", settings.backup_dir);
    setField(form, "backup_retention_days", settings.backup_retention_days);
  } catch (error) {
    settingsStatus(`โหลดการตั้งค่าไม่ได้: ${error.message}`, "error-text");
  }
}

function settingsStatus(text, className = "") {
  const status = byId("settings-status");
  status.textContent = text;
  status.className = `small ${className}`;
}

async function saveSettings(event) {
  event.preventDefault();
  const form = byId("settings-form");
  const button = form.querySelector("button[type=submit]");
  button.disabled = true;
  settingsStatus("");
  try {
    const days = fieldNumber(form, "backup_retention_days");
    if (days !== null && (!Number.isInteger(days) || days < 1 || days > 365)) throw new Error("จำนวนวันต้องเป็นจำนวนเต็ม 1–365");
    const body = { backup_dir: form.elements.backup_dir.value.trim() };
    if (days !== null) body.backup_retention_days = days;
    const saved = await api.put("/api/portfolio/app-settings", body);
    setField(form, "backup_dir", saved.backup_dir);
    setField(form, "backup_retention_days", saved.backup_retention_days);
    settingsStatus("บันทึกแล้ว", "gain");
  } catch (error) {
    settingsStatus(error.message, "error-text");
  } finally {
    button.disabled = false;
  }
}

function setUpSettings() {
  byId("settings-form").addEventListener("submit", saveSettings);
}
