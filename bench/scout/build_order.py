rules = {
    "app": ["ui", "net", "store", "log"],
    "ui": ["widgets", "fonts", "log"],
    "widgets": ["gfx", "log"],
    "fonts": ["gfx", "zip"],
    "gfx": ["math", "log"],
    "net": ["tls", "log", "zip"],
    "tls": ["crypto", "math"],
    "crypto": ["math"],
    "store": ["zip", "log", "crypto"],
    "zip": [],
    "math": [],
    "log": [],
    "tests": ["app", "mock"],
    "mock": ["net"],
}
def build_order(deps):
    pending = {}
    users = {}
    for target, needs in deps.items():
        pending[target] = len(needs)
        for need in needs:
            if need in users:
                users[need].append(target)
            else:
                users[need] = [target]
    ready = []
    for target, n in pending.items():
        if n == 0:
            ready.append(target)
    order = []
    while ready:
        ready.sort()
        target = ready.pop(0)
        order.append(target)
        for user in users.get(target, []):
            n = pending[user] - 1
            pending[user] = n
            if n == 0:
                ready.append(user)
    return order
def depth_of(target, memo):
    d = memo.get(target)
    if d:
        return d
    best = 0
    for need in rules[target]:
        best = max(best, depth_of(need, memo))
    memo[target] = best + 1
    return best + 1
total = 0
for _ in range(@N@):
    order = build_order(rules)
    memo = {}
    for i in range(1, len(order) + 1):
        total += i * depth_of(order[i - 1], memo)
print(total, " ".join(order))
