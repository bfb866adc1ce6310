import { useLocale } from "../i18n";
import { ViewFrame } from "./ViewFrame";

export function SettingsView() {
  const { t } = useLocale();
  return <ViewFrame view="settings" title={t("nav.settings")} />;
}
