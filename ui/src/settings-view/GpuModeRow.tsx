import { useEffect, useState } from "react";
import { useLocale, type Translate } from "../i18n";
import { callCore, type GpuMode, type GpuStatus } from "../lib/core";
import { SegmentedControl, SettingsRow } from "./SettingsLayout";

const GPU_MODES: GpuMode[] = ["metal", "cpu"];

/** What this build's core says about its GPU backend and the last run that asked for it; null until known. */
function useGpuStatus(): GpuStatus | null {
  const [status, setStatus] = useState<GpuStatus | null>(null);
  useEffect(() => {
    let shown = true;
    callCore("get_gpu_status")
      .then((answer) => {
        if (shown) setStatus(answer);
      })
      .catch(() => {
        // Without an answer the row shows what every build with a GPU backend says.
      });
    return () => {
      shown = false;
    };
  }, []);
  return status;
}

function gpuHint(status: GpuStatus | null, t: Translate): string {
  if (status?.backend === null) return t("settings.gpuModeHintNotBuilt");
  const lastRun = status?.lastRun;
  if (!lastRun) return t("settings.gpuModeHint");
  const last = lastRun.device === null ? t("settings.gpuLastNone") : t("settings.gpuLastDevice", { device: lastRun.device });
  return `${t("settings.gpuModeHint")} ${last}`;
}

/** The default GPU mode, labelled with what it does on this build, and the device the last GPU run used. */
export function GpuModeRow({ value, onChange }: { value: GpuMode; onChange: (mode: GpuMode) => void }) {
  const { t } = useLocale();
  const status = useGpuStatus();
  const gpuLabel = status?.backend === null ? t("settings.gpu.metalNotBuilt") : t("settings.gpu.metal");
  return (
    <SettingsRow label={t("settings.gpuMode")} hint={gpuHint(status, t)}>
      <SegmentedControl
        label={t("settings.gpuMode")}
        value={value}
        segments={GPU_MODES.map((mode) => ({ value: mode, label: mode === "metal" ? gpuLabel : t("settings.gpu.cpu") }))}
        onChange={onChange}
      />
    </SettingsRow>
  );
}
