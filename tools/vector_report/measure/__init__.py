"""Building, reading and running the programs, and the measuring's rounds.
Imports from base/ and record/."""
