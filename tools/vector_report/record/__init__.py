"""What a run records and how an attempt is judged: the record and its
settings, the plan of a run's rounds, the judge of a line's brackets.
Imports from base/ alone."""
