import { Link } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { Button } from "../components/Button";
import { showToast } from "../components/Toaster";
import { useLocale } from "../i18n";
import { callCore, type IngestResult } from "../lib/core";
import { errorText } from "../lib/errors";
import { makeJobId } from "../lib/jobId";

/** Only plain web links are fetched: the scheme in any letter case, blanks around ignored. */
export function isHttpUrl(text: string): boolean {
  return /^https?:\/\//i.test(text.trim());
}

export interface UrlBarProps {
  onIngested: (result: IngestResult) => void;
  /** An import is in flight: held by the caller, so it outlives the bar. */
  busy: boolean;
  onBusyChange: (busy: boolean) => void;
  /** Another intake is starting. */
  disabled?: boolean;
}

export function UrlBar({ onIngested, busy, onBusyChange: setBusy, disabled = false }: UrlBarProps) {
  const { t } = useLocale();
  const [input, setInput] = useState("");

  const fetchUrl = async () => {
    if (busy || disabled) return;
    const url = input.trim();
    if (url === "" || !isHttpUrl(url)) {
      showToast("error", t("urlBar.invalidUrl"));
      return;
    }
    setBusy(true);
    try {
      const result = await callCore("ingest_url", { jobId: makeJobId("ing"), url });
      setInput("");
      onIngested(result);
    } catch (error) {
      showToast("error", t("urlBar.fetchFailed", { message: errorText(t, error) }));
    } finally {
      setBusy(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      void fetchUrl();
    }
  };

  return (
    <div className="flex min-w-0 flex-1 items-center gap-2 rounded-md border border-border-subtle bg-surface px-2">
      <Link size={14} aria-hidden className="shrink-0 text-text-tertiary" />
      <input
        type="url"
        value={input}
        disabled={busy || disabled}
        placeholder={t("urlBar.placeholder")}
        aria-label={t("urlBar.placeholder")}
        onChange={(event) => setInput(event.target.value)}
        onKeyDown={onKeyDown}
        className="h-[2rem] min-w-0 flex-1 bg-transparent text-[13px] text-text-primary outline-none placeholder:text-text-tertiary"
      />
      <Button size="sm" variant="primary" disabled={busy || disabled || input.trim() === ""} onClick={() => void fetchUrl()}>
        {busy ? t("urlBar.fetching") : t("urlBar.fetch")}
      </Button>
    </div>
  );
}
