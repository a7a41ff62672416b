def heap_push(heap, v):
    heap.append(v)
    i = len(heap)
    while i > 1:
        parent = i // 2
        if heap[parent - 1] > heap[i - 1]:
            tmp = heap[parent - 1]
            heap[parent - 1] = heap[i - 1]
            heap[i - 1] = tmp
            i = parent
        else:
            break
def heap_pop(heap):
    top = heap[0]
    heap[0] = heap[-1]
    heap.pop()
    n = len(heap)
    i = 1
    while True:
        left = 2 * i
        right = left + 1
        small = i
        if left <= n and heap[left - 1] < heap[small - 1]:
            small = left
        if right <= n and heap[right - 1] < heap[small - 1]:
            small = right
        if small == i:
            break
        tmp = heap[i - 1]
        heap[i - 1] = heap[small - 1]
        heap[small - 1] = tmp
        i = small
    return top
seed = 12345
def next_random():
    global seed
    seed = (seed * 75 + 74) % 65537
    return seed % 1000
total = 0
for _ in range(@N@):
    heap = []
    for i in range(30):
        heap_push(heap, next_random())
    for i in range(1, 11):
        total += i * heap_pop(heap)
        heap_push(heap, next_random())
    k = 0
    while heap:
        k += 1
        total += k * heap_pop(heap)
    total = total % 1000000007
print(total, seed)
