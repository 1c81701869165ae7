#pragma once
// The korvex:// scheme: the page's files, served from the program's memory.
//
// 1. Only addresses under korvex://app/ name files (see `chemin_page`); every other address, and
//    a file that is not carried, answers 404.
// 2. Every answer, 404 included, carries the page's content security policy as a header, is
//    never cached and is never sniffed for another type than the one sent.
// 3. Only GET (and HEAD) are served; the page posts nothing to its own origin.

#include <webkit2/webkit2.h>

namespace korvex::coquille {

// Registers the scheme with the context and declares it secure and CORS-enabled, so that the
// page's ES modules and `fetch` of its own files work as on an https origin.
void enregistrer_schema(WebKitWebContext* contexte);

}  // namespace korvex::coquille
