local Room = {}
Room.__index = Room
local function new_room(name, exits, items)
  return setmetatable({name = name, exits = exits, items = items, visits = 0}, Room)
end
local function make_world()
  local world = {}
  world["hall"] = new_room("hall", {north = "library", east = "kitchen"}, {"lamp"})
  world["library"] = new_room("library", {south = "hall", up = "tower"}, {"book", "scroll"})
  world["kitchen"] = new_room("kitchen", {west = "hall", down = "cellar"}, {"knife", "bread"})
  world["cellar"] = new_room("cellar", {up = "kitchen"}, {"wine"})
  world["tower"] = new_room("tower", {down = "library"}, {"key"})
  return world
end
local commands = {
  "look", "take lamp", "go north", "take book", "take scroll", "go up", "take key", "inventory",
  "go down", "drop scroll", "go south", "go east", "take knife", "eat bread", "take bread",
  "go down", "take wine", "drop lamp", "go west", "go up", "look", "inventory", "dance", "go north",
}
local function index_of(t, v)
  for i, x in ipairs(t) do if x == v then return i end end
  return nil
end
local function split(s, sep)
  local out = {}
  local start = 1
  while true do
    local i = string.find(s, sep, start, true)
    if not i then out[#out + 1] = string.sub(s, start) return out end
    out[#out + 1] = string.sub(s, start, i - 1)
    start = i + #sep
  end
end
local function play(world)
  local here = world["hall"]
  local carried = {}
  local moves, score = 0, 0
  for _, line in ipairs(commands) do
    local words = split(line, " ")
    local verb = words[1]
    local noun = words[2]
    if verb == "go" then
      local next_room = here.exits[noun]
      if next_room then
        here = world[next_room]
        here.visits = here.visits + 1
        moves = moves + 1
      else
        score = score - 1
      end
    elseif verb == "take" then
      local i = index_of(here.items, noun)
      if i then
        table.remove(here.items, i)
        carried[#carried + 1] = noun
        score = score + 5
      else
        score = score - 1
      end
    elseif verb == "drop" then
      local i = index_of(carried, noun)
      if i then
        table.remove(carried, i)
        here.items[#here.items + 1] = noun
      else
        score = score - 1
      end
    elseif verb == "look" then
      score = score + #here.items
    elseif verb == "inventory" then
      score = score + #carried
    else
      score = score - 2
    end
  end
  return {here.name, moves, score, carried}
end
local total = 0
local r
for _ = 1, @N@ do
  local world = make_world()
  r = play(world)
  total = total + r[2] + r[3] + #r[4]
  for name, place in pairs(world) do
    total = total + place.visits + #place.items
  end
end
print(total .. " " .. r[1] .. " " .. table.concat(r[4], " "))
