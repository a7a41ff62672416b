local function heap_push(heap, v)
  heap[#heap + 1] = v
  local i = #heap
  while i > 1 do
    local parent = i // 2
    if heap[parent] > heap[i] then
      heap[parent], heap[i] = heap[i], heap[parent]
      i = parent
    else
      break
    end
  end
end
local function heap_pop(heap)
  local top = heap[1]
  heap[1] = heap[#heap]
  heap[#heap] = nil
  local n = #heap
  local i = 1
  while true do
    local left = 2 * i
    local right = left + 1
    local small = i
    if left <= n and heap[left] < heap[small] then small = left end
    if right <= n and heap[right] < heap[small] then small = right end
    if small == i then break end
    heap[i], heap[small] = heap[small], heap[i]
    i = small
  end
  return top
end
local seed = 12345
local function next_random()
  seed = (seed * 75 + 74) % 65537
  return seed % 1000
end
local total = 0
for _ = 1, @N@ do
  local heap = {}
  for _ = 1, 30 do heap_push(heap, next_random()) end
  for i = 1, 10 do
    total = total + i * heap_pop(heap)
    heap_push(heap, next_random())
  end
  local k = 0
  while #heap > 0 do
    k = k + 1
    total = total + k * heap_pop(heap)
  end
  total = total % 1000000007
end
print(total .. " " .. seed)
