rows = [
    "1163751742", "1381373672", "2136511328", "3694931569", "7463417111",
    "1319128137", "1359912421", "3125421639", "1293138521", "2311944581",
]
def heap_push(heap, item):
    heap.append(item)
    i = len(heap)
    while i > 1:
        parent = i // 2
        if heap[parent - 1][0] <= item[0]:
            break
        heap[i - 1] = heap[parent - 1]
        i = parent
    heap[i - 1] = item
def heap_pop(heap):
    top = heap[0]
    last_item = heap.pop()
    size = len(heap)
    if size > 0:
        i = 1
        while True:
            child = i * 2
            if child > size:
                break
            if child < size and heap[child][0] < heap[child - 1][0]:
                child += 1
            if last_item[0] <= heap[child - 1][0]:
                break
            heap[i - 1] = heap[child - 1]
            i = child
        heap[i - 1] = last_item
    return top
def shortest(grid):
    h = len(grid)
    w = len(grid[0])
    dist = []
    for _ in range(h):
        dist.append([1000000] * w)
    dist[0][0] = 0
    heap = []
    heap_push(heap, [0, 1, 1])
    while heap:
        d, r, c = heap_pop(heap)
        if d == dist[r - 1][c - 1]:
            for dr, dc in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                nr = r + dr
                nc = c + dc
                if 1 <= nr <= h and 1 <= nc <= w:
                    nd = d + grid[nr - 1][nc - 1]
                    if nd < dist[nr - 1][nc - 1]:
                        dist[nr - 1][nc - 1] = nd
                        heap_push(heap, [nd, nr, nc])
    return dist
def parse_grid(lines):
    grid = []
    for line in lines:
        row = []
        for ch in line:
            row.append(ord(ch) - 48)
        grid.append(row)
    return grid
total = 0
for _ in range(@N@):
    grid = parse_grid(rows)
    dist = shortest(grid)
    total += dist[9][9] + dist[4][6] + dist[9][0]
print(total, dist[9][9], dist[0][9])
