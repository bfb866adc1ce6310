import { ArrowUpRight, CircleCheck, Download, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "../components/Button";
import { useLocale } from "../i18n";
import { callCore, type UpdateCheck } from "../lib/core";
import { errorText } from "../lib/errors";
import { appVersion, openUrl } from "../lib/host";
import { BUILT_WITH } from "./builtWith";

const FALLBACK_VERSION = "0.1.0";

function useAppVersion(): string {
  const [version, setVersion] = useState(FALLBACK_VERSION);
  useEffect(() => {
    let shown = true;
    appVersion().then(
      (text) => {
        if (shown && typeof text === "string") setVersion(text);
      },
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);
  return version;
}

export function AboutTab() {
  const { t } = useLocale();
  const version = useAppVersion();
  return (
    <div className="flex max-w-[520px] flex-col gap-5">
      <div>
        <p className="text-[16px] font-semibold text-text-primary">Murmelo</p>
        <p className="text-[12px] text-text-tertiary">{t("about.version", { version })}</p>
      </div>
      <Caption text={t("about.updates")}>
        <UpdateCard version={version} />
      </Caption>
      <Caption text={t("about.builtWith")}>
        <ul data-testid="built-with" className="flex flex-col gap-1 text-[12px]">
          {BUILT_WITH.map((row) => (
            <li key={row.name}>
              <span className="text-text-primary">{row.name}</span>{" "}
              <span className="text-text-tertiary">— {row.licences}</span>
            </li>
          ))}
        </ul>
      </Caption>
      <Caption text={t("about.privacy")}>
        <p className="text-[12px] text-text-secondary">{t("about.privacyBody")}</p>
      </Caption>
      <Caption text={t("about.acknowledgements")}>
        <p className="text-[12px] text-text-secondary">{t("about.acknowledgementsBody")}</p>
      </Caption>
    </div>
  );
}

function Caption({ text, children }: { text: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-[10px] font-medium uppercase tracking-[0.05em] text-text-tertiary">{text}</h2>
      {children}
    </section>
  );
}

function UpdateCard({ version }: { version: string }) {
  const { t } = useLocale();
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<UpdateCheck | null>(null);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    setError(null);
    try {
      const answer = await callCore("check_for_updates");
      if (!shown.current) return;
      setResult(answer);
    } catch (failure) {
      if (!shown.current) return;
      setResult(null);
      setError(errorText(t, failure));
    }
    setChecking(false);
  };

  const available = result?.updateAvailable === true;
  return (
    <div data-testid="update-card" className="rounded-lg border border-border-subtle">
      <div className="flex items-start justify-between gap-3 px-3 py-2.5">
        <div className="min-w-0">
          <div className="flex flex-wrap items-center gap-2">
            <p className="text-[13px] text-text-primary">
              {available ? t("about.updateAvailable", { version: result.latestVersion }) : t("about.upToDate")}
            </p>
            {result && <StatusBadge result={result} />}
          </div>
          <p className="text-[11px] text-text-tertiary">
            {result?.platform ? `${version} • ${result.platform}` : t("about.manualInstallHint")}
          </p>
        </div>
        <Button size="sm" variant="secondary" disabled={checking} onClick={() => void check()}>
          {checking ? <RefreshCw size={12} aria-hidden className="animate-spin" /> : <ArrowUpRight size={12} aria-hidden />}
          {checking ? t("about.checkingForUpdates") : t("about.checkForUpdates")}
        </Button>
      </div>
      {result && <UpdateDetails result={result} />}
      {error !== null && (
        <p className="border-t border-border-hairline px-3 py-2 text-[12px] text-danger">
          {t("about.updateCheckFailed", { message: error })}
        </p>
      )}
    </div>
  );
}

function StatusBadge({ result }: { result: UpdateCheck }) {
  const { t } = useLocale();
  const base = "inline-flex h-[1.25rem] items-center gap-1 rounded-full border px-2 text-[10px] font-medium";
  if (result.updateAvailable) {
    return (
      <span className={`${base} border-accent-border bg-accent-soft text-accent`}>
        <Download size={10} aria-hidden />
        {result.latestVersion}
      </span>
    );
  }
  return (
    <span className={`${base} border-[rgb(74_222_128/0.28)] bg-[rgb(74_222_128/0.1)] text-success`}>
      <CircleCheck size={10} aria-hidden />
      {t("about.upToDate")}
    </span>
  );
}

function UpdateDetails({ result }: { result: UpdateCheck }) {
  const { t } = useLocale();
  const available = result.updateAvailable;
  const platformLine = t("about.updatePlatform", { platform: result.platform });
  const facts: string[] = [];
  if (available) {
    facts.push(t("about.currentVersion", { version: result.currentVersion }));
    facts.push(t("about.latestVersion", { version: result.latestVersion }));
  }
  if (result.publishedAt !== null) facts.push(t("about.publishedAt", { date: result.publishedAt }));
  if (!available) facts.push(platformLine);
  const downloadUrl = available ? result.downloadUrl : null;

  return (
    <div data-testid="update-details" className="flex flex-col gap-2 border-t border-border-hairline px-3 py-2.5">
      <div className="grid grid-cols-2 gap-1 text-[11px] text-text-secondary">
        {facts.map((fact) => (
          <p key={fact}>{fact}</p>
        ))}
      </div>
      {available && result.notes !== null && (
        <div className="rounded-md border border-border-subtle p-2">
          <p className="text-[10px] uppercase text-text-tertiary">{t("about.releaseNotes")}</p>
          <p className="whitespace-pre-wrap text-[12px] text-text-body">{result.notes}</p>
        </div>
      )}
      <div className="flex items-center justify-between gap-2">
        <p className="text-[11px] text-text-tertiary">{available ? t("about.manualInstallHint") : platformLine}</p>
        {downloadUrl !== null && (
          <Button size="sm" variant="primary" onClick={() => void openUrl(downloadUrl).catch(() => undefined)}>
            <Download size={12} aria-hidden />
            {t("about.downloadUpdate", { package: result.packageKind.toUpperCase() })}
          </Button>
        )}
      </div>
    </div>
  );
}

