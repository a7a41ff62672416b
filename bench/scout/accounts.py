class Account:
    def __init__(self, owner):
        self.owner = owner
        self.balance = 0
        self.history = []
    def deposit(self, amt):
        self.balance += amt
        self.history.append(amt)
    def withdraw(self, amt):
        if amt <= self.balance:
            self.balance -= amt
            self.history.append(-amt)
            return True
        return False
refused = 0
total = 0
for _ in range(@N@):
    accts = [Account("ann"), Account("bob"), Account("cy"), Account("di")]
    for i in range(1, 21):
        a = accts[i % 4]
        a.deposit(i * 3)
        if not a.withdraw(i * 5):
            refused += 1
    for a in accts:
        total += a.balance + len(a.history)
print(refused, total)
