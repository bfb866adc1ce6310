import { useState } from "react";
import { useLocale } from "../i18n";
import { joinClassNames } from "../lib/classNames";
import { engineOf, type Engine } from "../models/catalog";
import { useModelStore } from "../models/ModelStore";
import { useSettingsStore } from "../settings/SettingsStore";
import { AboutTab } from "../settings-view/AboutTab";
import { GeneralTab } from "../settings-view/GeneralTab";
import { ModelsTab } from "../settings-view/ModelsTab";

type Tab = "general" | "models" | "about";
const TABS: Tab[] = ["general", "models", "about"];

export function SettingsView() {
  const { t } = useLocale();
  const store = useSettingsStore();
  const models = useModelStore();
  const [tab, setTab] = useState<Tab>("general");
  const defaultModel = store.settings.defaultModel;
  const [engine, setEngine] = useState<Engine>(() => engineOf(defaultModel));
  // The engine follows the default model whenever that changes, here or elsewhere.
  const [engineOfModel, setEngineOfModel] = useState(defaultModel);
  if (engineOfModel !== defaultModel) {
    setEngineOfModel(defaultModel);
    setEngine(engineOf(defaultModel));
  }

  return (
    <section data-view="settings" aria-label={t("nav.settings")} className="flex min-h-0 min-w-0 flex-1 flex-col p-6">
      <h1 className="text-[1.25rem] font-semibold text-text-primary">{t("nav.settings")}</h1>
      <div role="tablist" className="mt-3 flex gap-4 border-b border-border-hairline">
        {TABS.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            aria-selected={tab === name}
            onClick={() => setTab(name)}
            className={joinClassNames(
              "focus-ring -mb-px border-b-2 px-1 pb-2 text-[13px]",
              tab === name ? "border-accent text-text-primary" : "border-transparent text-text-tertiary",
            )}
          >
            {t(`settings.${name}`)}
          </button>
        ))}
      </div>
      <div role="tabpanel" className="min-h-0 flex-1 overflow-auto pt-5">
        {tab === "general" && (
          <GeneralTab
            store={store}
            models={models}
            engine={engine}
            onEngineChange={setEngine}
            onShowModels={() => setTab("models")}
          />
        )}
        {tab === "models" && <ModelsTab />}
        {tab === "about" && <AboutTab />}
      </div>
    </section>
  );
}
