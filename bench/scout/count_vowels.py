text = "Programming languages are tools; Every tool shapes the hand that holds it. Use them wisely!"
def count_vowels(s):
    n = 0
    for c in s:
        if c in "aeiouAEIOU":
            n += 1
    return n
total = 0
for _ in range(@N@):
    total += count_vowels(text)
print(total)
