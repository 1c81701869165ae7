#pragma once
// The interface language of the backend's texts.
//
// One process-wide flag, French at start. Only the command `definir_langue` changes it, on the
// main thread; workers read it when they build a text, so a text keeps the language it was built in.

#include <string>
#include <string_view>

namespace korvex {

class TableCommandes;

// True when the backend speaks English.
[[nodiscard]] bool langue_anglaise();

// English exactly when `langue` is "en"; every other text means French.
void definir_langue(std::string_view langue);

// The version of a bilingual text for the current language.
[[nodiscard]] std::string bilingue(std::string_view francais, std::string_view anglais);

void enregistrer_commandes_langue(TableCommandes& table);

}  // namespace korvex
