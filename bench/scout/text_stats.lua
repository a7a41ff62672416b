local text = "The rain came down on the old town. People ran for cover under the long stone arches, and the market closed early. A boy with a red kite stood alone in the square. He did not mind the rain at all. By evening the streets were empty, the lamps were lit, and the river ran high and fast under the bridge. Nobody in the town would forget that night."

local function split(s, sep)
  local parts = {}
  local start = 1
  while true do
    local at = s:find(sep, start, true)
    if not at then
      parts[#parts + 1] = s:sub(start)
      return parts
    end
    parts[#parts + 1] = s:sub(start, at - 1)
    start = at + #sep
  end
end

local function trim(s)
  return (s:gsub("^%s+", ""):gsub("%s+$", ""))
end

local function text_stats(s)
  local nsent, nwords, total_len, most = 0, 0, 0, 0
  local longest = ""
  local lengths, distinct, ndistinct = {}, {}, 0
  for _, sentence in ipairs(split(s, ".")) do
    sentence = trim(sentence)
    if #sentence > 0 then
      nsent = nsent + 1
      local words = split(sentence, " ")
      for _, w in ipairs(words) do
        w = w:gsub(",", ""):lower()
        nwords = nwords + 1
        total_len = total_len + #w
        lengths[#w] = (lengths[#w] or 0) + 1
        if not distinct[w] then
          distinct[w] = true
          ndistinct = ndistinct + 1
        end
        if #w > #longest then longest = w end
      end
      if #words > most then most = #words end
    end
  end
  local hist = {}
  for i = 1, 8 do hist[i] = lengths[i] or 0 end
  return {nsent, nwords, ndistinct, longest, most, math.floor(total_len * 100 / nwords), hist}
end

local total = 0
local r
for _ = 1, @N@ do
  r = text_stats(text)
  total = total + r[1] + r[2] + r[3] + r[5] + r[6] + r[7][1]
end
print(total .. " " .. r[4] .. " " .. table.concat(r[7], " "))
