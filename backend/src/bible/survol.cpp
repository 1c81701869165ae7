/*
 * Builds the hover cards by joining two sources into one list: the characters, then the places and
 * objects. For each source it reads the short list, then loads every entry in full by its id,
 * because names, other names, picture and summary are all needed. The first error stops the work
 * and is passed on unchanged, so no partial list leaves here.
 */
#include "bible/survol.hpp"

#include <utility>

#include "application/texte.hpp"
#include "bible/elements.hpp"
#include "bible/personnages.hpp"
#include "livre/livre_ouvert.hpp"

namespace korvex {

namespace {

std::vector<std::string> termes_de(const std::string& nom, const std::vector<std::string>& surnoms) {
  std::vector<std::string> termes{nom};
  termes.insert(termes.end(), surnoms.begin(), surnoms.end());
  return termes;
}

}  // namespace

std::string resume_personnage(std::string_view role, std::string_view description) {
  std::string resume;
  for (const std::string& morceau : {rogner(role), rogner(description)}) {
    if (morceau.empty()) continue;
    // The separator goes in only between two texts that are both present: "Pilote" and "Born at
    // sea" give "Pilote — Born at sea", while a blank role gives "Born at sea" alone.
    if (!resume.empty()) resume += " \u2014 ";
    resume += morceau;
  }
  return resume;
}

std::expected<std::vector<FicheSurvol>, std::string> lister_fiches_survol(base::Connexion& connexion) {
  std::vector<FicheSurvol> fiches;
  auto personnages = lister_personnages(connexion);
  if (!personnages) return std::unexpected(personnages.error());
  for (const PersonnageCourt& court : *personnages) {
    auto p = charger_personnage(connexion, court.id);
    if (!p) return std::unexpected(p.error());
    // The picture can be a long text, so it is moved; `p` is not used afterwards.
    fiches.push_back({std::string(sorte_personnage), p->id, p->nom, termes_de(p->nom, p->surnoms),
                      std::move(p->image), resume_personnage(p->role, p->description)});
  }
  // No kind is given, so places and objects come in one list.
  auto elements = lister_elements(connexion, std::nullopt);
  if (!elements) return std::unexpected(elements.error());
  for (const ElementCourt& court : *elements) {
    auto e = charger_element(connexion, court.id);
    if (!e) return std::unexpected(e.error());
    fiches.push_back(
        {std::move(e->sorte), e->id, e->nom, termes_de(e->nom, e->surnoms), std::move(e->image), std::move(e->description)});
  }
  return fiches;
}

namespace {

Resultat commande_fiches_survol(Appel&, LivreOuvert& livre) {
  auto fiches = lister_fiches_survol(livre.connexion);
  if (!fiches) return std::unexpected(fiches.error());
  Json reponse = Json::array();
  for (const FicheSurvol& f : *fiches) reponse.push_back(json_enregistrement(f));
  return reponse;
}

}  // namespace

void enregistrer_commandes_survol(TableCommandes& table) {
  table.declarer<Garde::lecture>("fiches_survol", commande_fiches_survol);
}

}  // namespace korvex
