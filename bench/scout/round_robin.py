from collections import deque
jobs = [7, 3, 12, 5, 9, 1, 4, 8]
def schedule(work, quantum):
    queue = deque()
    for i in range(len(work)):
        queue.append([i + 1, work[i]])
    clock = 0
    done = 0
    while queue:
        j = queue.popleft()
        left = j[1] - quantum
        if left > 0:
            clock += quantum
            queue.append([j[0], left])
        else:
            clock += j[1]
            done += clock * j[0]
    return done
total = 0
for _ in range(@N@):
    total += schedule(jobs, 3)
print(total)
