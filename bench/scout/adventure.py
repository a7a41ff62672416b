class Room:
    def __init__(self, name, exits, items):
        self.name = name
        self.exits = exits
        self.items = items
        self.visits = 0
def make_world():
    world = {}
    world["hall"] = Room("hall", {"north": "library", "east": "kitchen"}, ["lamp"])
    world["library"] = Room("library", {"south": "hall", "up": "tower"}, ["book", "scroll"])
    world["kitchen"] = Room("kitchen", {"west": "hall", "down": "cellar"}, ["knife", "bread"])
    world["cellar"] = Room("cellar", {"up": "kitchen"}, ["wine"])
    world["tower"] = Room("tower", {"down": "library"}, ["key"])
    return world
commands = [
    "look", "take lamp", "go north", "take book", "take scroll", "go up", "take key", "inventory",
    "go down", "drop scroll", "go south", "go east", "take knife", "eat bread", "take bread",
    "go down", "take wine", "drop lamp", "go west", "go up", "look", "inventory", "dance", "go north",
]
def play(world):
    here = world["hall"]
    carried = []
    moves = 0
    score = 0
    for line in commands:
        words = line.split(" ")
        verb = words[0]
        noun = words[1] if len(words) > 1 else None
        if verb == "go":
            next_room = here.exits.get(noun)
            if next_room:
                here = world[next_room]
                here.visits += 1
                moves += 1
            else:
                score -= 1
        elif verb == "take":
            if noun in here.items:
                here.items.remove(noun)
                carried.append(noun)
                score += 5
            else:
                score -= 1
        elif verb == "drop":
            if noun in carried:
                carried.remove(noun)
                here.items.append(noun)
            else:
                score -= 1
        elif verb == "look":
            score += len(here.items)
        elif verb == "inventory":
            score += len(carried)
        else:
            score -= 2
    return here.name, moves, score, carried
total = 0
for _ in range(@N@):
    world = make_world()
    r = play(world)
    total += r[1] + r[2] + len(r[3])
    for name, place in world.items():
        total += place.visits + len(place.items)
print(total, r[0], " ".join(r[3]))
