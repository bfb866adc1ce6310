/*
 * Looks up the fixed dictation texts in a compile-time table with one row per language. Both
 * lookups by language go through one function, which picks the row by language and the column by
 * index. The views they return point at string literals, so they outlive the language string
 * passed in. The interface language is the only shared state here, and it is copied out under its
 * mutex.
 */
#include "dictation/texts.h"

#include <array>

#include "dictation/state.h"

namespace dictation {

namespace {

struct Translation {
  std::string_view language;
  std::array<std::string_view, 5> texts;  // in the order of HudText, then the shortcut's description
};

// The column after the HudText values 0 to 3. Another HudText value moves it on by one and needs a
// text at the same place in each row.
constexpr std::size_t kShortcutDescription = 4;

constexpr std::array<Translation, 6> kTranslations = {{
    {"en",
     {"Dictation failed", "Microphone access granted. Hold the shortcut again.", "Microphone access denied",
      "Microphone unavailable", "Dictation: hold to record, release to transcribe"}},
    {"pl",
     {"Dyktowanie nie powiodło się", "Dostęp do mikrofonu przyznany. Przytrzymaj skrót ponownie.",
      "Brak dostępu do mikrofonu", "Mikrofon jest niedostępny",
      "Dyktowanie: przytrzymaj, aby nagrywać, puść, aby transkrybować"}},
    {"de",
     {"Diktat fehlgeschlagen", "Mikrofonzugriff gewährt. Shortcut erneut halten.", "Kein Mikrofonzugriff",
      "Mikrofon nicht verfügbar", "Diktat: halten zum Aufnehmen, loslassen zum Transkribieren"}},
    {"nl",
     {"Dicteren mislukt", "Microfoontoegang verleend. Houd de sneltoets opnieuw ingedrukt.", "Geen microfoontoegang",
      "Microfoon niet beschikbaar", "Dicteren: ingedrukt houden om op te nemen, loslaten om te transcriberen"}},
    {"fr",
     {"La dictée a échoué", "Accès au micro accordé. Maintenez à nouveau le raccourci.", "Pas d'accès au micro",
      "Micro indisponible", "Dictée : maintenir pour enregistrer, relâcher pour transcrire"}},
    {"es",
     {"El dictado falló", "Acceso al micrófono concedido. Mantén el atajo de nuevo.", "Sin acceso al micrófono",
      "Micrófono no disponible", "Dictado: mantén pulsado para grabar, suelta para transcribir"}},
}};

// "de-AT" is cut to "de"; in plain "de" find gives npos, so substr keeps the whole text. "pt-BR"
// becomes "pt", which has no row.
std::string_view translated(std::size_t index, std::string_view language) {
  const std::string_view primary = language.substr(0, language.find('-'));
  for (const auto& translation : kTranslations) {
    if (translation.language == primary) return translation.texts[index];
  }
  // The fallback is by position, so English has to stay the first row.
  return kTranslations[0].texts[index];
}

}  // namespace

std::string interface_language(lib::App& app) {
  const auto state = app.state().get<NativeDictationLocaleState>();
  if (!state) return "en";
  std::lock_guard lock(state->mutex);
  return state->language;
}

std::string_view hud_text(HudText text, std::string_view language) {
  return translated(static_cast<std::size_t>(text), language);
}

std::string_view shortcut_description(std::string_view language) { return translated(kShortcutDescription, language); }

std::string hud_text(lib::App& app, HudText text) { return std::string(hud_text(text, interface_language(app))); }

}  // namespace dictation
