/** The dictation HUD page; its pill comes with the dictation work. */
export function DictationHudView() {
  return <div data-view="hud" />;
}
