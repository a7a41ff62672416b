local texts = {
  "aaaabbbcccd",
  "wwwwwwwwwwwwbwwwwwwwwwwwwbbbwwwwwwwwwwwwwwwwwwwwwwwwbwwwwwwwwwwwwww",
  "the quick brown fox",
  "zzzzzzzzzzzzzzzzzzzzyyyyyyyyyyxxxxxx......!!",
  "mississippi river banks",
}

local function encode(s)
  local out = {}
  if #s == 0 then return "" end
  local c = s:sub(1, 1)
  local run = 1
  for i = 2, #s do
    local ch = s:sub(i, i)
    if ch == c then
      run = run + 1
    else
      out[#out + 1] = run .. c
      c = ch
      run = 1
    end
  end
  out[#out + 1] = run .. c
  return table.concat(out)
end

local function decode(s)
  local out = {}
  local i = 1
  while i <= #s do
    local j = i
    while s:sub(j, j):match("%d") do j = j + 1 end
    out[#out + 1] = string.rep(s:sub(j, j), tonumber(s:sub(i, j - 1)))
    i = j + 1
  end
  return table.concat(out)
end

local total = 0
for _ = 1, @N@ do
  for _, t in ipairs(texts) do
    local e = encode(t)
    local d = decode(e)
    if d ~= t then print("round trip failed", t) end
    total = total + #e - #t
  end
end
print(total .. " " .. encode(texts[1]) .. " " .. encode(texts[#texts]))
