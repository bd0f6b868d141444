"""Sums the self cost of a callgrind output file per object (executable or library).

Usage: callgrind_by_object.py CALLGRIND_OUT
Prints "total N" and then "N object" lines, largest first.
"""

import collections
import re
import sys

NAME = re.compile(r"^\((\d+)\)(?: (.*))?$")


def resolve(names, text):
    match = NAME.match(text)
    if not match:
        return text
    number, name = match.groups()
    if name is not None:
        names[number] = name
    return names.get(number, text)


def main():
    names = {}
    costs = collections.Counter()
    current = "?"
    skip_next_cost = False
    with open(sys.argv[1]) as data:
        for raw in data:
            line = raw.rstrip("\n")
            if line.startswith("ob="):
                current = resolve(names, line[3:])
            elif line.startswith("cob="):
                resolve(names, line[4:])
            elif line.startswith("calls="):
                # The next cost line is the call's inclusive cost, not this function's own.
                skip_next_cost = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                costs[current] += int(line.split()[-1])
    print(f"total {sum(costs.values())}")
    for name, cost in costs.most_common():
        print(f"{cost} {name}")


if __name__ == "__main__":
    main()
