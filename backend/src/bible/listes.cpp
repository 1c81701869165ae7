/*
 * Converts the list columns of a bible entry between JSON text and vectors, reading through the
 * lenient `lire_colonne` with one element reader per column.
 */
#include "bible/listes.hpp"

#include <utility>

namespace korvex {

Lecture<ChampLibre> en_champ_libre(const Json& v) {
  if (v.is_array()) {
    // Tested before the elements are reached: ["Âge","40"] gives a label and its value, ["Âge"] is
    // refused with length 1.
    if (v.size() != 2)
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected struct ChampLibre");
    auto nom = en_texte(v[0]);
    if (!nom) return std::unexpected(nom.error());
    auto valeur = en_texte(v[1]);
    if (!valeur) return std::unexpected(valeur.error());
    return ChampLibre{std::move(*nom), std::move(*valeur)};
  }
  return en_enregistrement<ChampLibre>(v);
}

std::vector<std::string> lire_colonne_surnoms(std::string_view colonne) { return lire_colonne(colonne, en_texte); }

std::vector<ChampLibre> lire_colonne_champs_libres(std::string_view colonne) {
  return lire_colonne(colonne, en_champ_libre);
}

std::string texte_surnoms(const std::vector<std::string>& surnoms) {
  // Starts as an array so that an empty vector is written as [] and not null.
  Json liste = Json::array();
  for (const std::string& s : surnoms) liste.push_back(s);
  return ecrire_json(liste);
}

std::string texte_champs_libres(const std::vector<ChampLibre>& champs) {
  Json liste = Json::array();
  for (const ChampLibre& c : champs) liste.push_back(json_enregistrement(c));
  return ecrire_json(liste);
}

}  // namespace korvex
