text = "The rain came down on the old town. People ran for cover under the long stone arches, and the market closed early. A boy with a red kite stood alone in the square. He did not mind the rain at all. By evening the streets were empty, the lamps were lit, and the river ran high and fast under the bridge. Nobody in the town would forget that night."

def text_stats(s):
    nsent = nwords = total_len = most = 0
    longest = ""
    lengths = {}
    distinct = {}
    for sentence in s.split("."):
        sentence = sentence.strip()
        if sentence:
            nsent += 1
            words = sentence.split(" ")
            for w in words:
                w = w.replace(",", "").lower()
                nwords += 1
                total_len += len(w)
                lengths[len(w)] = lengths.get(len(w), 0) + 1
                distinct[w] = True
                if len(w) > len(longest):
                    longest = w
            if len(words) > most:
                most = len(words)
    hist = [lengths.get(i, 0) for i in range(1, 9)]
    return nsent, nwords, len(distinct), longest, most, int(total_len * 100 / nwords), hist

total = 0
for _ in range(@N@):
    r = text_stats(text)
    total += r[0] + r[1] + r[2] + r[4] + r[5] + r[6][0]
print(total, r[3], " ".join(str(h) for h in r[6]))
