// `nuvra serve --port 0` in a throwaway data folder with every outside service pointed at
// the fake upstream (or at a closed port), and the port it logs once it listens.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const CLOSED = "http://127.0.0.1:9";
const OUTSIDE = [
  "UPDATE_MANIFEST_URL", "PAYMENT_WORKER_URL", "LISTING_SERVICE_URL", "TELEMETRY_INGEST_URL", "GOOGLE_OAUTH_AUTH_URL",
  "GOOGLE_OAUTH_TOKEN_URL", "GOOGLE_AD_MANAGER_API_URL", "GOOGLE_ADSENSE_API_URL", "YOUTUBE_ANALYTICS_API_URL",
  "LAZADA_AUTH_URL", "LAZADA_API_URL", "SHOPEE_API_URL", "TIKTOKSHOP_AUTH_URL", "TIKTOKSHOP_TOKEN_URL", "TIKTOKSHOP_API_URL",
];

export async function startServer(executable, upstreamUrl) {
  const home = mkdtempSync(join(tmpdir(), "nuvra-e2e-"));
  // The backup key stays in process memory: a test never reaches the desktop's keyring.
  const env = { ...process.env, PORTFOLIO_DATA_DIR: join(home, "data"), HOME: home, NUVRA_CREDENTIAL_STORE: "memory" };
  delete env.NUVRA_FRONTEND_DIR;
  for (const name of OUTSIDE) env[name] = CLOSED;
  for (const name of ["MARKET_DATA_PROXY_URL", "YAHOO_FINANCE_URL", "THAI_GOLD_FEED_URL"]) env[name] = upstreamUrl;
  const child = spawn(executable, ["serve", "--port", "0"], { cwd: home, env, stdio: ["ignore", "pipe", "pipe"] });
  let log = "";
  const port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 60_000);
    const read = (chunk) => {
      log += chunk;
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)/.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    child.stdout.on("data", read);
    child.stderr.on("data", read);
    child.on("exit", (code) => reject(new Error(`server exited with ${code}:\n${log}`)));
  });
  const base = `http://127.0.0.1:${port}`;
  return {
    base,
    home,
    log: () => log,
    async stop() {
      child.kill("SIGTERM");
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.on("exit", resolve)));
      rmSync(home, { recursive: true, force: true });
    },
  };
}
