text = "Binary data: every byte counts, even the spaces between words, and the commas, and the final full stop of this line."
def adler(data):
    a = 1
    b = 0
    for byte in data:
        a = (a + byte) % 65521
        b = (b + a) % 65521
    return a + b
def histogram(data):
    counts = [0] * 256
    for byte in data:
        counts[byte] = counts[byte] + 1
    return counts
check = 0
for _ in range(@N@):
    binary = text.encode("utf-8")
    check += adler(binary)
    h = histogram(binary)
    check += h[32] + h[100] + len(binary)
print(check, h[115], len(binary))
