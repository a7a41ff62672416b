local hands = {
  "2H 3D 5S 9C KD", "2C 3H 4S 8C AH", "2H 4S 4C 2D 4H", "2S 8S AS QS 3S",
  "KH KD 5C 5S 9D", "TH JH QH KH AH", "7C 7D 7S 2H 9C", "3D 4C 5H 6S 7D",
  "9S 9H 9D 9C 4H", "AS AD 3C 8H JD", "6H 5D 4C 3S 2D", "QC QD 4H 4S QS",
}
local rank_order = "23456789TJQKA"
local function score_hand(text)
  local values, suits = {}, {}
  for card in string.gmatch(text, "%S+") do
    values[#values + 1] = string.find(rank_order, string.sub(card, 1, 1), 1, true)
    suits[#suits + 1] = string.sub(card, 2, 2)
  end
  table.sort(values, function(a, b) return a > b end)
  local counts, ncounts = {}, 0
  for _, v in ipairs(values) do
    if not counts[v] then ncounts = ncounts + 1 end
    counts[v] = 1 + (counts[v] or 0)
  end
  local groups = {}
  for v, n in pairs(counts) do groups[#groups + 1] = {n, v} end
  table.sort(groups, function(a, b)
    if a[1] == b[1] then return a[2] > b[2] end
    return a[1] > b[1]
  end)
  local flush = true
  for _, s in ipairs(suits) do if s ~= suits[1] then flush = false end end
  local straight = ncounts == 5 and values[1] - values[#values] == 4
  local kind
  if straight and flush then kind = 8
  elseif groups[1][1] == 4 then kind = 7
  elseif groups[1][1] == 3 and groups[2][1] == 2 then kind = 6
  elseif flush then kind = 5
  elseif straight then kind = 4
  elseif groups[1][1] == 3 then kind = 3
  elseif groups[1][1] == 2 and groups[2][1] == 2 then kind = 2
  elseif groups[1][1] == 2 then kind = 1
  else kind = 0 end
  kind = kind * 15
  for i = 1, 5 do kind = kind * 15 + (groups[i] and groups[i][2] or 0) end
  return kind
end
local total = 0
local scored
for _ = 1, @N@ do
  scored = {}
  for _, h in ipairs(hands) do scored[#scored + 1] = {score_hand(h), h} end
  table.sort(scored, function(a, b) return a[1] > b[1] end)
  for i = 1, #scored do total = total + i * (scored[i][1] % 1000) end
end
print(total .. " " .. scored[1][2] .. " " .. scored[2][2] .. " " .. scored[#scored][2])
