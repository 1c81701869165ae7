#pragma once
// The statistics report: the author's progress computed on demand from the open book's tables.
//
// 1. Nothing is cached and nothing is written: each call reads whole tables (sessions, days,
//    nodes) under the open-book slot's lock and answers one consistent state of the book. It
//    works on a read-only book like on a writable one.
// 2. S is the scene level (`niveaux` − 1) and C the container level, the one just above: S − 1
//    when S ≥ 1, else 0. A novel lists its chapters, a 2-level book its top-level nodes.
// 3. The texts of the report (days, session times, deadlines, statuses, names) are answered as
//    stored, byte for byte but for the JSON writer's replacement of broken UTF-8: the book is
//    outside input and the page decides what a text that does not read as a date means.
// 4. A session counts towards the minutes of its day and the words of its hour only when both
//    its `debut` and its `fin` are exactly "%Y-%m-%dT%H:%M:%S" with a real date and time. Its day
//    is the first ten characters of its `debut` as stored, the key under which `activite_jour`
//    stores the same day, so a day is matched on the same text it is listed with.
// 5. Every sum is held at the 64-bit bounds (`plus_sature`): a damaged book may hold any integer,
//    and a report of it must still be numbers.
// 6. The tree is walked with a stack, never by recursion: a damaged book's levels may nest deeper
//    than its `niveaux` says. A node that hangs from no top-level node is never reached, though
//    every node of level S counts in `mots_total`, `par_statut` and `par_point_de_vue`.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "application/commandes.hpp"
#include "application/enregistrement.hpp"
#include "application/temps.hpp"
#include "livre/base.hpp"
#include "statistiques/objectifs.hpp"

namespace korvex {

// One row of `activite_jour`, with the minutes of the sessions that began that day.
struct JourActivite {
  std::string date;  // as stored
  std::int64_t ajoutes = 0;
  std::int64_t retires = 0;
  std::int64_t minutes = 0;

  bool operator==(const JourActivite&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<JourActivite>) { return "JourActivite"; }
inline auto champs_json(std::type_identity<JourActivite>) {
  using J = JourActivite;
  return std::tuple{champ("date", &J::date), champ("ajoutes", &J::ajoutes), champ("retires", &J::retires),
                    champ("minutes", &J::minutes)};
}

// One writing session, as stored.
struct SeanceEcriture {
  std::string debut;
  std::string fin;
  std::int64_t ajoutes = 0;
  std::int64_t retires = 0;

  bool operator==(const SeanceEcriture&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<SeanceEcriture>) { return "SeanceEcriture"; }
inline auto champs_json(std::type_identity<SeanceEcriture>) {
  using S = SeanceEcriture;
  return std::tuple{champ("debut", &S::debut), champ("fin", &S::fin), champ("ajoutes", &S::ajoutes),
                    champ("retires", &S::retires)};
}

// One container (a node of level C) with the words of its scenes and its own goals.
struct Conteneur {
  std::int64_t id = 0;
  std::string titre;
  std::int64_t niveau = 0;
  std::int64_t mots = 0;
  std::optional<std::int64_t> objectif;
  std::optional<std::string> echeance;  // as stored

  bool operator==(const Conteneur&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<Conteneur>) { return "Conteneur"; }
inline auto champs_json(std::type_identity<Conteneur>) {
  using C = Conteneur;
  return std::tuple{champ("id", &C::id),     champ("titre", &C::titre),       champ("niveau", &C::niveau),
                    champ("mots", &C::mots), champ("objectif", &C::objectif), champ("echeance", &C::echeance)};
}

// The scenes of one status.
struct MotsParStatut {
  std::string statut;  // as stored
  std::int64_t scenes = 0;
  std::int64_t mots = 0;

  bool operator==(const MotsParStatut&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<MotsParStatut>) { return "MotsParStatut"; }
inline auto champs_json(std::type_identity<MotsParStatut>) {
  using M = MotsParStatut;
  return std::tuple{champ("statut", &M::statut), champ("scenes", &M::scenes), champ("mots", &M::mots)};
}

// The words of the scenes told from one point of view; none for the scenes without one.
struct MotsParPointDeVue {
  std::optional<std::string> nom;
  std::int64_t mots = 0;

  bool operator==(const MotsParPointDeVue&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<MotsParPointDeVue>) { return "MotsParPointDeVue"; }
inline auto champs_json(std::type_identity<MotsParPointDeVue>) {
  using M = MotsParPointDeVue;
  return std::tuple{champ("nom", &M::nom), champ("mots", &M::mots)};
}

inline constexpr std::size_t heures_par_jour = 24;

// The whole report, keys in this order.
struct RapportStatistiques {
  std::string aujourdhui;  // the local date of the call, "%Y-%m-%d"
  std::int64_t mots_total = 0;
  std::vector<JourActivite> par_jour;      // oldest date first
  std::vector<SeanceEcriture> seances;     // newest (highest id) first, all of them
  std::vector<std::int64_t> heures;        // 24 counters: words added by the sessions begun in hour h
  std::vector<Conteneur> par_conteneur;    // reading order
  std::vector<MotsParStatut> par_statut;   // by status, as bytes
  std::vector<MotsParPointDeVue> par_point_de_vue;  // by name, the scenes without a name first
  Objectifs objectifs;

  bool operator==(const RapportStatistiques&) const = default;
};

inline constexpr std::string_view nom_json(std::type_identity<RapportStatistiques>) { return "RapportStatistiques"; }
inline auto champs_json(std::type_identity<RapportStatistiques>) {
  using R = RapportStatistiques;
  return std::tuple{champ("aujourdhui", &R::aujourdhui),
                    champ("mots_total", &R::mots_total),
                    champ("par_jour", &R::par_jour),
                    champ("seances", &R::seances),
                    champ("heures", &R::heures),
                    champ("par_conteneur", &R::par_conteneur),
                    champ("par_statut", &R::par_statut),
                    champ("par_point_de_vue", &R::par_point_de_vue),
                    champ("objectifs", &R::objectifs)};
}

// The report of the book behind `connexion` at the local time `maintenant`. Any database failure
// (a statement, a column of another type, the `livre` row missing) is the file error text.
[[nodiscard]] std::expected<RapportStatistiques, std::string> calculer_statistiques(base::Connexion& connexion,
                                                                                    TempsLocal maintenant);

// `statistiques`.
void enregistrer_commandes_rapport(TableCommandes& table);

}  // namespace korvex
