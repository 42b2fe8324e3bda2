// The footer: program version, the update check and the download link. Outward links go to
// the system browser through the window's bridge; in an ordinary browser they open normally.

async function loadVersion() {
  try {
    const info = await api.get("/api/system/version");
    byId("version").textContent = `Nuvra เวอร์ชัน ${info.version}`;
  } catch (error) {
    byId("version").textContent = "Nuvra";
  }
}

async function checkForUpdate() {
  const status = byId("update-status");
  const button = byId("check-update");
  button.disabled = true;
  status.textContent = "กำลังตรวจสอบอัปเดต…";
  try {
    showUpdate(await api.get("/api/system/update-check"));
  } catch (error) {
    status.textContent = `ตรวจสอบอัปเดตไม่ได้: ${error.message}`;
  } finally {
    button.disabled = false;
  }
}

function showUpdate(answer) {
  const status = byId("update-status");
  const link = byId("download-link");
  link.hidden = true;
  if (answer.error) {
    status.textContent = answer.error;
    return;
  }
  if (!answer.update_available) {
    status.textContent = `ใช้เวอร์ชันล่าสุดแล้ว (${answer.current})`;
    return;
  }
  status.textContent = `มีเวอร์ชันใหม่ ${answer.latest}${answer.released_at ? ` (${answer.released_at})` : ""}`;
  if (answer.download_url) {
    link.href = answer.download_url;
    link.hidden = false;
  }
  if (answer.force_update) showForcedUpdate(answer);
}

// A forced update blocks the page: the dialog cannot be dismissed with Escape.
function showForcedUpdate(answer) {
  const dialog = byId("update-dialog");
  byId("update-dialog-text").textContent = `เวอร์ชันที่ใช้อยู่ (${answer.current}) ไม่รองรับแล้ว กรุณาติดตั้งเวอร์ชัน ${answer.latest}`;
  byId("update-dialog-notes").textContent = answer.notes || "";
  const download = byId("update-dialog-download");
  download.hidden = !answer.download_url;
  download.dataset.url = answer.download_url || "";
  if (!dialog.open) dialog.showModal();
}

function setUpFooter() {
  byId("check-update").addEventListener("click", checkForUpdate);
  const download = byId("update-dialog-download");
  download.addEventListener("click", () => openOutside(download.dataset.url));
  byId("update-dialog").addEventListener("cancel", (event) => event.preventDefault());
}

function openOutside(url) {
  if (window.nuvra) {
    window.nuvra.open_external_url(url).then((opened) => {
      if (!opened) toast(`เปิดลิงก์ไม่ได้: ${url}`, "error");
    });
  } else {
    window.open(url, "_blank", "noopener");
  }
}

// Every link that leaves this origin goes to the system browser when the bridge is there.
function routeOutwardLinks() {
  document.addEventListener("click", (event) => {
    const link = event.target.closest("a[href^='http']");
    if (!link || new URL(link.href).origin === location.origin) return;
    event.preventDefault();
    openOutside(link.href);
  });
}
