#!/usr/bin/env python3
"""Draws Korvex's icons: an ink-blue rounded square with a white "K" and an amber drop of ink.

Writes 32x32.png, 128x128.png, 128x128@2x.png (256 x 256) and icon.ico (16, 32, 48 and 256
pixels, as PNG entries) next to this script. Standard library only: run it again after a change
of the drawing and commit what it writes.
"""

import math
import struct
import zlib
from pathlib import Path

DOSSIER = Path(__file__).resolve().parent
FOND_HAUT = (0x2F, 0x44, 0x7F)
FOND_BAS = (0x1B, 0x27, 0x4D)
TRAIT = (0xF7, 0xF4, 0xEC)
GOUTTE = (0xF2, 0xA6, 0x3B)


def carre_arrondi(x, y, rayon):
    """Signed distance to the unit square [0.06, 0.94]^2 with rounded corners (negative inside)."""
    cx, cy, demi = 0.5, 0.5, 0.44 - rayon
    dx, dy = abs(x - cx) - demi, abs(y - cy) - demi
    exterieur = math.hypot(max(dx, 0.0), max(dy, 0.0))
    return exterieur + min(max(dx, dy), 0.0) - rayon


def segment(x, y, ax, ay, bx, by, epaisseur):
    """Signed distance to a stroke from a to b with round ends."""
    px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - vx * t, py - vy * t) - epaisseur / 2


def couleur(x, y):
    """The colour (r, g, b, a) at a point of the unit square, or None outside the icon."""
    if carre_arrondi(x, y, 0.16) > 0:
        return None
    t = y
    fond = tuple(round(h + (b - h) * t) for h, b in zip(FOND_HAUT, FOND_BAS))
    e = 0.105
    k = min(
        segment(x, y, 0.34, 0.24, 0.34, 0.76, e),
        segment(x, y, 0.36, 0.53, 0.66, 0.24, e),
        segment(x, y, 0.45, 0.45, 0.68, 0.76, e),
    )
    if k <= 0:
        return TRAIT + (255,)
    if math.hypot(x - 0.74, y - 0.30) <= 0.055:
        return GOUTTE + (255,)
    return fond + (255,)


def dessiner(taille):
    """RGBA rows of the icon at `taille` pixels, 4 x 4 samples per pixel."""
    n = 4
    lignes = []
    for j in range(taille):
        ligne = bytearray()
        for i in range(taille):
            somme = [0, 0, 0, 0]
            for sj in range(n):
                for si in range(n):
                    c = couleur((i + (si + 0.5) / n) / taille, (j + (sj + 0.5) / n) / taille)
                    if c is not None:
                        # Premultiplied, so that edges blend with transparency.
                        somme[0] += c[0] * c[3]
                        somme[1] += c[1] * c[3]
                        somme[2] += c[2] * c[3]
                        somme[3] += c[3]
            a = somme[3] / (n * n)
            if somme[3]:
                ligne += bytes(round(somme[k] / somme[3]) for k in range(3)) + bytes([round(a)])
            else:
                ligne += bytes(4)
        lignes.append(bytes(ligne))
    return lignes


def png(lignes):
    taille = len(lignes)

    def bloc(genre, donnees):
        return struct.pack(">I", len(donnees)) + genre + donnees + struct.pack(">I", zlib.crc32(genre + donnees))

    brut = b"".join(b"\x00" + ligne for ligne in lignes)
    return (
        b"\x89PNG\r\n\x1a\n"
        + bloc(b"IHDR", struct.pack(">IIBBBBB", taille, taille, 8, 6, 0, 0, 0))
        + bloc(b"IDAT", zlib.compress(brut, 9))
        + bloc(b"IEND", b"")
    )


def ico(images):
    """An .ico holding each (size, png bytes) as a PNG entry."""
    entete = struct.pack("<HHH", 0, 1, len(images))
    position = len(entete) + 16 * len(images)
    repertoire, donnees = b"", b""
    for taille, octets in images:
        cote = 0 if taille >= 256 else taille
        repertoire += struct.pack("<BBBBHHII", cote, cote, 0, 0, 1, 32, len(octets), position + len(donnees))
        donnees += octets
    return entete + repertoire + donnees


def main():
    rendus = {taille: png(dessiner(taille)) for taille in (16, 32, 48, 128, 256)}
    (DOSSIER / "32x32.png").write_bytes(rendus[32])
    (DOSSIER / "128x128.png").write_bytes(rendus[128])
    (DOSSIER / "128x128@2x.png").write_bytes(rendus[256])
    (DOSSIER / "icon.ico").write_bytes(ico([(t, rendus[t]) for t in (16, 32, 48, 256)]))


if __name__ == "__main__":
    main()
