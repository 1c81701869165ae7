#pragma once
// The bench's HTTP mode: the page's files, the commands and the bench controls on 127.0.0.1, for
// the browser tests.
//
//   GET  /, /FILE                 the page's files, under the program's content security policy
//   POST /invoke/NAME             body: the JSON arguments → {"ok": VALUE} or {"erreur": TEXT}
//   POST /banc                    body: a bench control, as in --stdio
//   GET  /evenements?jeton=TOKEN  server-sent events: "event: NAME\ndata: PAYLOAD\n\n"
//
// POST requests carry the run's token in the header X-Korvex-Jeton. A request without the right
// token, with an Origin other than the bench's own or addressed to another host is refused with
// 403 before anything is done, as soon as its headers are read: its body is never read and the
// connection is closed. A body larger than 256 MiB is refused the same way with 413. A
// connection with no request in progress is closed after 30 s, and when the process runs out of
// descriptors it goes on accepting once some are free. Commands run on the worker pool; their
// answers are written back on the main loop's thread.

#include <cstdint>
#include <ostream>

#include "banc.hpp"

namespace korvex::banc {

// Serves until standard input ends or SIGTERM or SIGINT arrives, then answers 0. Once listening,
// writes one line {"adresse": "http://127.0.0.1:PORT/", "jeton": TOKEN, "version": VERSION} to
// `sortie`. Port 0 takes a free port. Answers 1, with a message on the error output, when it
// cannot listen.
int servir_http(PlateformeBanc& plateforme, std::uint16_t port, std::ostream& sortie);

}  // namespace korvex::banc
