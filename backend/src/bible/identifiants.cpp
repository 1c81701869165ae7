#include "bible/identifiants.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/json.hpp"

namespace korvex {
namespace {

constexpr std::string_view cle_marques = "ids_donnes";

// The table's name, which is also its key among the marks. Constants of ours: the only names
// ever put into the SQL below.
std::string_view nom_table(TableBible table) {
  switch (table) {
    case TableBible::personnage: return "personnage";
    case TableBible::element: return "element";
    case TableBible::fil: return "fil";
    case TableBible::note: return "note";
    case TableBible::piece: return "piece";
  }
  return "fil";
}

// The settings parsed, or none when they do not parse (4 in the header).
base::Res<std::optional<Json>> lire_reglages(base::Connexion& connexion) {
  auto texte = connexion.valeur<std::string>("SELECT reglages FROM livre WHERE id = 1");
  if (!texte) return std::unexpected(texte.error());
  auto json = lire_json(*texte);
  if (!json) return std::optional<Json>{};
  return std::optional<Json>{std::move(*json)};
}

// 3 in the header.
std::int64_t marque_lue(const std::optional<Json>& reglages, std::string_view cle) {
  if (!reglages || !reglages->is_object()) return 0;
  auto marques = reglages->find(cle_marques);
  if (marques == reglages->end() || !marques->is_object()) return 0;
  auto marque = marques->find(cle);
  // A negative integer is signed, never unsigned; a real number neither.
  if (marque == marques->end() || !marque->is_number_unsigned()) return 0;
  const auto v = marque->get<std::uint64_t>();
  return v > std::uint64_t(std::numeric_limits<std::int64_t>::max()) ? 0 : std::int64_t(v);
}

// The settings with the mark of `cle` set to `id`, by 4 in the header.
Json avec_marque(std::optional<Json> reglages, std::string_view cle, std::int64_t id) {
  Json resultat = reglages && reglages->is_object() ? std::move(*reglages) : Json::object();
  Json& marques = resultat[std::string(cle_marques)];
  if (!marques.is_object()) marques = Json::object();
  marques[std::string(cle)] = id;
  return resultat;
}

}  // namespace

base::Res<std::int64_t> donner_id(base::Connexion& connexion, TableBible table) {
  const std::string_view nom = nom_table(table);
  auto plus_grand = connexion.valeur<std::int64_t>("SELECT COALESCE(MAX(id), 0) FROM " + std::string(nom));
  if (!plus_grand) return std::unexpected(plus_grand.error());
  auto reglages = lire_reglages(connexion);
  if (!reglages) return std::unexpected(reglages.error());

  const std::int64_t dernier = std::max(*plus_grand, marque_lue(*reglages, nom));
  if (dernier == std::numeric_limits<std::int64_t>::max())
    return std::unexpected(base::Echec{"No id left in table " + std::string(nom)});
  const std::int64_t id = dernier + 1;

  auto ecrit = connexion.modifier("UPDATE livre SET reglages = ?1 WHERE id = 1",
                                  ecrire_json(avec_marque(std::move(*reglages), nom, id)));
  if (!ecrit) return std::unexpected(ecrit.error());
  return id;
}

}  // namespace korvex
