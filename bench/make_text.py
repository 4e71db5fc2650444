#!/usr/bin/env python3
"""Realistic text for the benchmarks: sentences of a Zipf-like vocabulary
(common English words first, then made-up words), a few accented words,
lines of 40 to 135 characters, paragraphs between blank lines.

    bench/make_text.py LINES SEED > text.txt

None of the benchmark's search texts occurs in it ("ZEBRA CROSSING",
"THE ZEBRA", "TENOR SAIL", in any case).
"""
import random
import sys

COMMON = (
    "the of and to a in is it you that he was for on are with as his they be at one have this from or had by "
    "not word but what some we can out other were all there when up use your how said an each she which do "
    "their time if will way about many then them write would like so these her long make thing see him two "
    "has look more day could go come did number sound no most people my over know water than call first who "
    "may down side been now find any new work part take get place made live where after back little only "
    "round man year came show every good me give our under name very through just form sentence great think "
    "say help low line differ turn cause much mean before move right boy old too same tell does set three "
    "want air well also play small end put home read hand port large spell add even land here must big high "
    "such follow act why ask men change went light kind off need house picture try us again animal point "
    "mother world near build self earth father head stand own page should country found answer school grow "
    "study still learn plant cover food sun four between state keep eye never last let thought city tree "
    "cross farm hard start might story saw far sea draw left late run while press close night real life few "
    "north open seem together next white children begin got walk example ease paper group always music those "
    "both mark often letter until mile river car feet care second book carry took science eat room friend "
    "began idea fish mountain stop once base hear horse cut sure watch colour face wood main enough plain "
    "girl usual young ready above ever red list though feel talk bird soon body dog family direct pose leave "
    "song measure door product black short numeral class wind question happen complete ship area half rock "
    "order fire south problem piece told knew pass since top whole king space heard best hour better true "
    "during hundred five remember step early hold west ground interest reach fast verb sing listen six table "
    "travel less morning ten simple several vowel toward war lay against pattern slow centre love person "
    "money serve appear road map rain rule govern pull cold notice voice unit power town fine certain fly "
    "fall lead cry dark machine note wait plan figure star box noun field rest correct able pound done beauty "
    "drive stood contain front teach week final gave green oh quick develop ocean warm free minute strong "
    "special mind behind clear tail produce fact street inch multiply nothing course stay wheel full force "
    "blue object decide surface deep moon island foot system busy test record boat common gold possible "
    "plane stead dry wonder laugh thousand ago ran check game shape equate hot miss brought heat snow tire "
    "bring yes distant fill east paint language among"
).split()
ACCENTED = ["café", "naïve", "résumé", "façade", "déjà", "über", "señor", "coöperate", "rôle", "élan"]
FORBIDDEN = ("zebra", "tenor", "sail")


def vocabulary(rng):
    words = [w for w in COMMON if w not in FORBIDDEN]
    seen = set(words)
    syllables = ["ba", "ce", "di", "fo", "gu", "ha", "je", "ki", "lo", "mu", "na", "pe", "qui", "ro", "su",
                 "ta", "ve", "wi", "xo", "ya", "zu", "str", "ight", "ent", "ion", "ous", "er", "an", "th", "ck"]
    while len(words) < 20000:
        word = "".join(rng.choice(syllables) for _ in range(rng.randint(1, 4)))
        if word in seen or any(f in word for f in FORBIDDEN):
            continue
        seen.add(word)
        words.append(word)
    return words


def main():
    lines_wanted = int(sys.argv[1])
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    words = vocabulary(rng)
    # Zipf: the word of rank r comes with weight 1 / (r + 2.7).
    cumulative, total = [], 0.0
    for rank in range(len(words)):
        total += 1.0 / (rank + 2.7)
        cumulative.append(total)
    stream = iter(rng.choices(words, cum_weights=cumulative, k=lines_wanted * 16))
    out = []
    sentence_left = 0
    previous = ""
    while len(out) < lines_wanted:
        if rng.random() < 0.06:
            out.append("")  # between paragraphs
            continue
        # Mostly short lines, some long: 40 to 135 characters.
        target = 40 + int(95 * rng.random() ** 4)
        line = ""
        while True:
            if sentence_left == 0:
                sentence_left = rng.randint(5, 24)
                capital = True
            else:
                capital = False
            word = rng.choice(ACCENTED) if rng.random() < 0.002 else next(stream)
            # "the" never comes before a word beginning with "zebra" nor
            # "tenor" before "sail": neither is in the vocabulary.
            if capital:
                word = word[0].upper() + word[1:]
            sentence_left -= 1
            if sentence_left == 0:
                word += "."
            elif rng.random() < 0.05:
                word += ","
            piece = word if not line else line + " " + word
            if len(piece) > target and len(line) >= 40:
                break
            if len(piece) > 135:
                break
            line = piece
            previous = word
        out.append(line)
    del previous
    sys.stdout.write("\n".join(out[:lines_wanted]) + "\n")


if __name__ == "__main__":
    main()
