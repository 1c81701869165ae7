// The notes screen's two pure helpers: the address sent for what the author typed in a link, and
// the size of an attachment as the author reads it.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { adresseLien, taille } from '../../../src/notes/notes.js';
import { chargerTextes } from '../../../src/commun/i18n.js';

test('a link keeps what was typed; a plain web address without a scheme is opened as https', () => {
  const cas = [
    ['https://exemple.org/page', 'https://exemple.org/page'],
    ['  http://exemple.org  ', 'http://exemple.org'],
    ['HTTPS://Exemple.org/A', 'https://Exemple.org/A'],
    ['https://', 'https://'],
    ['www.exemple.org', 'https://www.exemple.org'],
    ['WWW.Exemple.org', 'https://WWW.Exemple.org'],
    ['exemple.org', 'https://exemple.org'],
    ['sous.exemple.co.uk/chemin?q=1#haut', 'https://sous.exemple.co.uk/chemin?q=1#haut'],
    ['café-crème.fr:8080/menu', 'https://café-crème.fr:8080/menu'],
    // Not plainly a web address: sent as typed (trimmed), which the book does not keep.
    ['mon idée', 'mon idée'],
    ['ftp://exemple.org', 'ftp://exemple.org'],
    ['javascript:alert(1)', 'javascript:alert(1)'],
    ['file:///etc/passwd', 'file:///etc/passwd'],
    ['auteur@exemple.org', 'auteur@exemple.org'],
    ['192.168.0.1', '192.168.0.1'],
    ['exemple', 'exemple'],
    ['', ''],
  ];
  for (const [saisie, attendu] of cas) assert.equal(adresseLien(saisie), attendu, saisie);
});

test('sizes: whole kibibytes, at least one, then mebibytes with one decimal in the language', () => {
  const cas = [
    ['fr', 0, '1 Ko'],
    ['fr', 1536, '2 Ko'],
    ['fr', 1048575, '1024 Ko'],
    ['fr', 1048576, '1 Mo'],
    ['fr', 1536000, '1,5 Mo'],
    ['en', 1536000, '1.5 MB'],
    ['fr', 10485760, '10 Mo'],
    ['en', 26214400, '25 MB'],
  ];
  for (const [lang, octets, attendu] of cas) {
    chargerTextes(lang === 'fr' ? { 'taille.ko': '{n} Ko', 'taille.mo': '{n} Mo' } : { 'taille.ko': '{n} KB', 'taille.mo': '{n} MB' }, lang);
    assert.equal(taille(octets), attendu, `${lang} ${octets}`);
  }
});
