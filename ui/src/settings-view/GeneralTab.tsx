import { useEffect } from "react";
import { Button } from "../components/Button";
import { Select, type SelectOption } from "../components/Select";
import { INTERFACE_LANGUAGES, isInterfaceLanguage, setLocale, useLocale, type Translate } from "../i18n";
import type { ModelId, Sensitivity } from "../lib/core";
import type { ModelStore } from "../models/ModelStore";
import { allowedLanguages, coerceLanguage, coerceModel, LanguageList, modelsOfEngine, type Engine } from "../models/catalog";
import type { SettingsStore } from "../settings/SettingsStore";
import { SegmentedControl, SettingsRow, SettingsSection, SettingsToggle } from "./SettingsLayout";
import { GpuModeRow } from "./GpuModeRow";
import { ShortcutRecorder } from "./ShortcutRecorder";
import { useShortcutReach } from "./useShortcutReach";

export interface GeneralTabProps {
  store: SettingsStore;
  models: ModelStore;
  engine: Engine;
  onEngineChange: (engine: Engine) => void;
  onShowModels: () => void;
}

const SENSITIVITIES: Sensitivity[] = ["low", "medium", "high"];

/** The language choices a model allows, labelled as the General tab shows them. */
export function languageOptions(model: string, t: Translate): SelectOption[] {
  if (model === "parakeet-tdt-1.1b") return [{ value: "en", label: t("fileReady.languageEnglishOnly") }];
  const allowed = allowedLanguages(model);
  return LanguageList.filter((language) => !allowed || allowed.includes(language.code)).map((language) => ({
    value: language.code,
    label: allowed && language.code === "auto" ? t("fileReady.languageAutoParakeet") : language.name,
  }));
}

export function GeneralTab({ store, models, engine, onEngineChange, onShowModels }: GeneralTabProps) {
  const { t, language } = useLocale();
  const { settings, update } = store;
  const shortcutReach = useShortcutReach();
  const downloaded = new Set(models.models.filter((row) => row.downloaded).map((row) => row.model));
  const offered = modelsOfEngine(engine).filter((model) => downloaded.has(model));
  const firstOffered = offered[0];

  // The default model must be one on disk, once there is one of this engine to choose.
  useEffect(() => {
    if (!models.loading && firstOffered && !downloaded.has(settings.defaultModel)) {
      update({ defaultModel: firstOffered });
    }
  });

  const chooseModel = (model: string) =>
    update({ defaultModel: model as ModelId, defaultLanguage: coerceLanguage(model, settings.defaultLanguage) });

  const chooseEngine = (value: string) => {
    const next = value as Engine;
    onEngineChange(next);
    chooseModel(coerceModel(next, settings.defaultModel));
  };

  return (
    <div className="flex max-w-[520px] flex-col gap-5">
      <SettingsSection caption={t("settings.transcriptionDefaults")}>
        <SettingsRow label={t("fileReady.engine")}>
          <Select
            ariaLabel={t("fileReady.engine")}
            value={engine}
            onChange={chooseEngine}
            options={[
              { value: "whisper", label: "Whisper" },
              { value: "parakeet", label: "Parakeet" },
            ]}
          />
        </SettingsRow>
        <SettingsRow label={t("settings.defaultModel")}>
          {firstOffered ? (
            <Select
              ariaLabel={t("settings.defaultModel")}
              value={downloaded.has(settings.defaultModel) ? settings.defaultModel : firstOffered}
              onChange={chooseModel}
              options={offered.map((model) => ({
                value: model,
                label: t(`models.label.${model}`),
                hint: t(`models.selectHint.${model}`),
              }))}
            />
          ) : (
            <Button variant="ghost" size="sm" className="w-full" onClick={onShowModels}>
              {t("models.download")}
            </Button>
          )}
        </SettingsRow>
        <SettingsRow label={t("settings.defaultLanguage")}>
          <Select
            ariaLabel={t("settings.defaultLanguage")}
            value={settings.defaultLanguage}
            onChange={(code) => update({ defaultLanguage: coerceLanguage(settings.defaultModel, code) })}
            options={languageOptions(settings.defaultModel, t)}
          />
        </SettingsRow>
        <SettingsRow label={t("settings.defaultSensitivity")}>
          <SegmentedControl
            label={t("settings.defaultSensitivity")}
            value={settings.defaultSensitivity}
            segments={SENSITIVITIES.map((level) => ({ value: level, label: t(`fileReady.sensitivity.${level}`) }))}
            onChange={(defaultSensitivity) => update({ defaultSensitivity })}
          />
        </SettingsRow>
        <SettingsRow label={t("settings.defaultInitialPrompt")}>
          <textarea
            rows={2}
            aria-label={t("settings.defaultInitialPrompt")}
            value={settings.defaultInitialPrompt}
            placeholder={t("fileReady.promptPlaceholder")}
            onChange={(event) => update({ defaultInitialPrompt: event.target.value })}
            className="focus-ring w-full resize-none rounded-md border border-border-subtle bg-transparent px-2 py-1 text-[12px] text-text-primary"
          />
        </SettingsRow>
        <GpuModeRow value={settings.defaultGpuMode} onChange={(defaultGpuMode) => update({ defaultGpuMode })} />
      </SettingsSection>
      <SettingsSection caption={t("settings.dictation")}>
        <SettingsRow label={t("settings.dictationShortcut")} hint={t("settings.dictationShortcutHint")}>
          <ShortcutRecorder
            value={settings.dictationShortcut}
            onChange={(dictationShortcut) => update({ dictationShortcut })}
          />
          {!shortcutReach.systemWide && (
            <p className="mt-1 text-[11px] text-text-tertiary" role="note">
              {t("settings.dictationShortcutNotSystemWide")}
            </p>
          )}
          {shortcutReach.systemWide && shortcutReach.desktopShortcut !== null && (
            <p className="mt-1 text-[11px] text-text-tertiary" role="note" data-testid="dictation-desktop-keys">
              {t("settings.dictationShortcutDesktopKeys", { keys: shortcutReach.desktopShortcut })}
            </p>
          )}
        </SettingsRow>
      </SettingsSection>
      <SettingsSection caption={t("settings.background")}>
        <SettingsToggle
          label={t("settings.keepRunningInTray")}
          hint={t("settings.keepRunningInTrayHint")}
          checked={settings.keepRunningInTray}
          onChange={(keepRunningInTray) => update({ keepRunningInTray })}
        />
        <SettingsToggle
          label={t("settings.launchAtLogin")}
          hint={t("settings.launchAtLoginHint")}
          checked={settings.launchAtLogin}
          onChange={(launchAtLogin) => update({ launchAtLogin })}
        />
      </SettingsSection>
      <SettingsSection caption={t("settings.appearance")}>
        <SettingsRow label={t("settings.interfaceLanguage")} hint={t("settings.interfaceLanguageHint")}>
          <Select
            ariaLabel={t("settings.interfaceLanguage")}
            value={isInterfaceLanguage(language) ? language : "en"}
            onChange={setLocale}
            options={INTERFACE_LANGUAGES.map(({ code, name }) => ({ value: code, label: name }))}
          />
        </SettingsRow>
      </SettingsSection>
    </div>
  );
}
