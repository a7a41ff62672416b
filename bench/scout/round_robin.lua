local jobs = {7, 3, 12, 5, 9, 1, 4, 8}
local function schedule(work, quantum)
  local queue, head, tail = {}, 1, 0
  for i = 1, #work do tail = tail + 1; queue[tail] = {i, work[i]} end
  local clock, done = 0, 0
  while head <= tail do
    local j = queue[head]
    queue[head] = nil
    head = head + 1
    local left = j[2] - quantum
    if left > 0 then
      clock = clock + quantum
      tail = tail + 1
      queue[tail] = {j[1], left}
    else
      clock = clock + j[2]
      done = done + clock * j[1]
    end
  end
  return done
end
local total = 0
for _ = 1, @N@ do total = total + schedule(jobs, 3) end
print(total)
