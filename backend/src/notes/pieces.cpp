/*
 * Keeps files attached to notes as rows of table `piece`, bytes included, and gives them back as a
 * list, as an image preview or as a copy opened on the desktop. Adding reads the file from disk
 * first, then checks the note and inserts the row in one transaction. Preview and opening load the
 * row under the book's lock and do the rest of their work on that copy after the lock is released.
 */
#include "notes/pieces.hpp"

#include <optional>
#include <utility>

#include "application/application.hpp"
#include "application/base64.hpp"
#include "application/fichier_neuf.hpp"
#include "application/langue.hpp"
#include "application/texte.hpp"
#include "bible/identifiants.hpp"
#include "livre/livre_ouvert.hpp"
#include "notes/notes.hpp"
#include "notes/ouverture_piece.hpp"

namespace korvex {

std::string piece_disparue() {
  return bilingue("Cette pièce jointe n'existe plus.", "This attachment no longer exists.");
}

namespace {

std::string fichier_illisible(std::string_view description) {
  return bilingue("Fichier illisible : ", "Unreadable file: ") + std::string(description);
}

// The division drops the fraction: 31,981,568 bytes, or 30.5 times 1,048,576, is announced as 30.
// The limit of 25 is written out in both texts, so a change of `taille_maximale_piece` must be
// carried over here by hand.
std::string fichier_trop_gros(std::int64_t taille) {
  const std::string mo = std::to_string(taille / 1'048'576);
  return bilingue("Ce fichier est trop gros (" + mo + " Mo) : 25 Mo au plus par pièce jointe.",
                  "This file is too big (" + mo + " MB): 25 MB at most per attachment.");
}

}  // namespace

// Leaves out `contenu`, so listing does not load the files; the size comes from its own column. A
// note without attachments, or an id that names no note, gives an empty list and no error.
std::expected<std::vector<Piece>, std::string> lister_pieces(base::Connexion& connexion, std::int64_t note_id) {
  auto requete =
      connexion.preparer("SELECT id, note_id, nom, type_mime, taille FROM piece WHERE note_id = ?1 ORDER BY id");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, note_id); !ok) return echec_fichier(ok);
  auto liste = requete->lignes([](base::Instruction& ligne) -> base::Res<Piece> {
    Piece p;
    if (auto ok = ligne.colonnes(p.id, p.note_id, p.nom, p.type_mime, p.taille); !ok)
      return std::unexpected(ok.error());
    return p;
  });
  if (!liste) return echec_fichier(liste);
  return std::move(*liste);
}

// The only reader of the bytes themselves. It runs on the connection it is given and takes no
// lock, which is left to the caller.
std::expected<ContenuPiece, std::string> charger_piece(base::Connexion& connexion, std::int64_t id) {
  auto requete = connexion.preparer("SELECT nom, type_mime, contenu FROM piece WHERE id = ?1");
  if (!requete) return echec_fichier(requete);
  if (auto ok = requete->lier(1, id); !ok) return echec_fichier(ok);
  auto ligne = requete->avancer();
  if (!ligne) return echec_fichier(ligne);
  if (!*ligne) return std::unexpected(piece_disparue());
  ContenuPiece c;
  base::Octets octets;
  if (auto ok = requete->colonnes(c.nom, c.type_mime, octets); !ok) return echec_fichier(ok);
  // Moved rather than copied, as an attachment can weigh many megabytes.
  c.octets = std::move(octets.valeur);
  return c;
}

// Goes by the name alone and never looks at the bytes. The answer is stored with the attachment
// and later decides whether it has a preview.
std::string type_mime_de(std::string_view nom) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"png", "image/png"},   {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"pdf", "application/pdf"},
      {"txt", "text/plain"},  {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
  };
  const auto point = nom.rfind('.');
  // "PHOTO.JPG" is looked up as "jpg" and gives image/jpeg; "notes.tar.gz" is looked up as "gz"
  // and falls through to the general type. Without a point the whole name is looked up, so a file
  // called just "png" counts as an image.
  const std::string extension = minuscules_utf8(point == std::string_view::npos ? nom : nom.substr(point + 1));
  for (const auto& [e, type] : types)
    if (e == extension) return std::string(type);
  return "application/octet-stream";
}

// The limit is handed to the reader, which reports either a file over it, with its size, or
// another failure, with a message; each gets its own text.
std::expected<FichierLu, std::string> lire_fichier_a_joindre(const fs::path& fichier) {
  auto octets = lire_fichier_ordinaire(fichier, taille_maximale_piece);
  if (!octets) {
    const LectureRefusee& refus = octets.error();
    return std::unexpected(refus.trop_gros ? fichier_trop_gros(refus.taille) : fichier_illisible(refus.message));
  }
  // A file name on disk need not be valid UTF-8, while the stored name is later sent out as JSON
  // text. The fallback below keeps the name from being empty.
  std::string nom = utf8_repare(fichier.filename().string());
  if (nom.empty()) nom = "fichier";
  return FichierLu{std::move(nom), std::move(*octets)};
}

namespace {

Resultat commande_pieces(Appel&, LivreOuvert& livre, std::int64_t note_id) {
  auto liste = lister_pieces(livre.connexion, note_id);
  if (!liste) return std::unexpected(liste.error());
  Json reponse = Json::array();
  for (const Piece& p : *liste) reponse.push_back(json_enregistrement(p));
  return reponse;
}

Resultat commande_ajouter_piece(Appel&, LivreOuvert& livre, std::int64_t note_id, const std::string& fichier) {
  // Read before the transaction begins, so a slow disk does not hold it open and an unreadable
  // file uses up no id.
  auto lu = lire_fichier_a_joindre(fichier);
  if (!lu) return std::unexpected(lu.error());
  // Type and size are taken here because the next statement moves the bytes away. The id stays 0
  // until the insert has given the real one.
  Piece piece{0, note_id, lu->nom, type_mime_de(lu->nom), std::int64_t(lu->octets.size())};
  const base::Octets contenu{std::move(lu->octets)};
  // Only while the note exists, and then with a new id: both in one transaction.
  auto insere = base::en_transaction(livre.connexion, [&]() -> base::Res<std::optional<std::int64_t>> {
    auto existe = livre.connexion.valeur<std::int64_t>("SELECT EXISTS (SELECT 1 FROM note WHERE id = ?1)", note_id);
    if (!existe) return std::unexpected(existe.error());
    // A missing note is not a database failure, so it leaves as an empty optional with nothing
    // written, and is turned into its own message after the transaction.
    if (*existe == 0) return std::optional<std::int64_t>{};
    auto id = donner_id(livre.connexion, TableBible::piece);
    if (!id) return std::unexpected(id.error());
    auto ok = livre.connexion.modifier(
        "INSERT INTO piece (id, note_id, nom, type_mime, taille, contenu) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", *id,
        note_id, piece.nom, piece.type_mime, piece.taille, contenu);
    if (!ok) return std::unexpected(ok.error());
    return std::optional<std::int64_t>{*id};
  });
  // The order matters: first the database failure, then the missing note, and only then is there
  // an id to read.
  if (!insere) return echec_fichier(insere);
  if (!*insere) return std::unexpected(note_disparue());
  piece.id = **insere;
  return json_enregistrement(piece);
}

// An id that names no attachment changes nothing and is no error.
Resultat commande_supprimer_piece(Appel&, LivreOuvert& livre, std::int64_t id) {
  if (auto ok = livre.connexion.modifier("DELETE FROM piece WHERE id = ?1", id); !ok) return echec_fichier(ok);
  return Json(nullptr);
}

// The attachment read with the book's lock held, which is let go before the caller goes on with it.
std::expected<ContenuPiece, std::string> lire_sous_verrou(Appel& appel, std::int64_t id) {
  std::optional<ContenuPiece> contenu;
  // The callback must answer a `Resultat`, so the attachment leaves through the captured optional
  // and the null is only a sign of success. After a success the optional is filled, which the last
  // line relies on.
  auto lu = avec_livre(appel.etat(), [&](LivreOuvert& livre) -> Resultat {
    auto c = charger_piece(livre.connexion, id);
    if (!c) return std::unexpected(c.error());
    contenu = std::move(*c);
    return Json(nullptr);
  });
  if (!lu) return std::unexpected(lu.error());
  return std::move(*contenu);
}

// The stored type decides: a PNG or a JPEG passes, a PDF is refused. The answer is a data URL
// holding the whole image, and base64 writes 4 characters for every 3 bytes, so 3 MB of picture
// make about 4 MB of text.
Resultat commande_apercu_piece(Appel& appel, std::int64_t id) {
  auto contenu = lire_sous_verrou(appel, id);
  if (!contenu) return std::unexpected(contenu.error());
  if (!contenu->type_mime.starts_with("image/"))
    return std::unexpected(bilingue("Pas d'aperçu pour ce fichier.", "No preview for this file."));
  return Json("data:" + contenu->type_mime + ";base64," + en_base64(contenu->octets));
}

// `ouvrir_copie` checks the name and the bytes before writing anything, and its refusals reach the
// author unchanged. The id is passed along because it becomes part of the copy's name.
Resultat commande_ouvrir_piece(Appel& appel, std::int64_t id) {
  auto contenu = lire_sous_verrou(appel, id);
  if (!contenu) return std::unexpected(contenu.error());
  if (auto ok = ouvrir_copie(appel.app.plateforme, id, contenu->nom, contenu->octets); !ok)
    return std::unexpected(ok.error());
  return Json(nullptr);
}

}  // namespace

// `pieces` and `ajouter_piece` take the id of a note, under the key `noteId`; the other commands
// take the id of an attachment, under `id`.
void enregistrer_commandes_pieces(TableCommandes& table) {
  table.declarer<Garde::lecture>("pieces", commande_pieces, arg::entier("noteId"));
  table.declarer<Garde::modification>("ajouter_piece", commande_ajouter_piece, arg::entier("noteId"),
                                      arg::chemin("fichier"));
  table.declarer<Garde::modification>("supprimer_piece", commande_supprimer_piece, arg::entier("id"));
  // These two take the book's lock themselves, only for reading the row: the encoding, the copy
  // and the opening run without it. Neither changes the book.
  table.declarer<Garde::aucune>("apercu_piece", commande_apercu_piece, arg::entier("id"));
  table.declarer<Garde::aucune>("ouvrir_piece", commande_ouvrir_piece, arg::entier("id"));
}

}  // namespace korvex
