#include "bible/personnages.hpp"

#include <utility>

#include "application/langue.hpp"
#include "application/texte.hpp"
#include "bible/identifiants.hpp"

namespace korvex {

std::string personnage_introuvable() { return bilingue("Personnage introuvable.", "Character not found."); }

std::expected<std::vector<PersonnageCourt>, std::string> lister_personnages(base::Connexion& connexion) {
  auto requete = connexion.preparer("SELECT id, nom FROM personnage ORDER BY ordre, nom");
  if (!requete) return echec_fichier(requete);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<PersonnageCourt> {
    PersonnageCourt p;
    if (auto ok = ligne.colonnes(p.id, p.nom); !ok) return std::unexpected(ok.error());
    return p;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

std::expected<Personnage, std::string> charger_personnage(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer(
      "SELECT id, nom, surnoms, role, image, description, passe, motivation, peur, objectif, arc_debut, arc_fin, "
      "champs_libres FROM personnage WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, id); !ok) return echec_fichier(ok);
  auto ligne = requete->avancer();
  if (!ligne) return echec_fichier(ligne);
  if (!*ligne) return std::unexpected(personnage_introuvable());
  Personnage p;
  std::string surnoms, champs_libres;
  if (auto ok = requete->colonnes(p.id, p.nom, surnoms, p.role, p.image, p.description, p.passe, p.motivation,
                                  p.peur, p.objectif, p.arc_debut, p.arc_fin, champs_libres);
      !ok)
    return echec_fichier(ok);
  p.surnoms = lire_colonne_surnoms(surnoms);
  p.champs_libres = lire_colonne_champs_libres(champs_libres);
  return p;
}

std::expected<std::int64_t, std::string> inserer_personnage(LivreOuvert& livre, std::string_view nom) {
  if (auto ok = verifier_modifiable(livre); !ok) return std::unexpected(ok.error());
  // The greatest `ordre` in the statement itself: the list order and the new row agree, whatever
  // ran before.
  auto nouveau = base::en_transaction(livre.connexion, [&]() -> base::Res<std::int64_t> {
    auto id = donner_id(livre.connexion, TableBible::personnage);
    if (!id) return id;
    auto ok = livre.connexion.modifier(
        "INSERT INTO personnage (id, nom, ordre) VALUES (?1, ?2, (SELECT COALESCE(MAX(ordre), 0) + 1 FROM personnage))",
        *id, nom);
    if (!ok) return std::unexpected(ok.error());
    return id;
  });
  if (!nouveau) return echec_fichier(nouveau);
  return *nouveau;
}

namespace {

Resultat commande_personnages_courts(Appel&, LivreOuvert& livre) {
  auto liste = lister_personnages(livre.connexion);
  if (!liste) return std::unexpected(liste.error());
  Json reponse = Json::array();
  for (const PersonnageCourt& p : *liste) reponse.push_back(json_enregistrement(p));
  return reponse;
}

Resultat commande_ajouter_personnage(Appel&, LivreOuvert& livre, const std::string& nom) {
  // A name that trimming empties is stored empty: the page sends none, and nothing refuses it.
  auto id = inserer_personnage(livre, rogner(nom));
  if (!id) return std::unexpected(id.error());
  return Json(*id);
}

}  // namespace

void enregistrer_commandes_personnages(TableCommandes& table) {
  table.declarer<Garde::lecture>("personnages_courts", commande_personnages_courts);
  table.declarer<Garde::modification>("ajouter_personnage", commande_ajouter_personnage, arg::texte("nom"));
}

}  // namespace korvex
