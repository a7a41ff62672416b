phrases = [
    "A man, a plan, a canal: Panama", "No lemon, no melon", "Hello, World",
    "Was it a car or a cat I saw?", "Not a palindrome at all", "Step on no pets",
]
letters = "abcdefghijklmnopqrstuvwxyz"
def is_palindrome(s):
    t = ""
    for c in s.lower():
        if c in letters:
            t += c
    return t == t[::-1]
count = 0
for _ in range(@N@):
    for p in phrases:
        if is_palindrome(p):
            count += 1
print(count)
