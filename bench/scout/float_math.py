def newton_sqrt(x):
    g = x / 2.0
    for _ in range(12):
        g = (g + x / g) / 2.0
    return g
def integrate(steps):
    h = 1.0 / steps
    s = 0.0
    for i in range(1, steps + 1):
        x = (i - 0.5) * h
        s = s + 4.0 / (1.0 + x * x)
    return s * h
total = 0.0
for _ in range(@N@):
    total += integrate(50)
    for i in range(1, 11):
        total += newton_sqrt(float(i))
print(int(total * 1000))
