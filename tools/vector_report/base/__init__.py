"""The vocabulary and arithmetic every layer uses: the configurations and
timed lines, the policy, the verdicts, the record's schema helpers, the
progress line, and the statistics and additive fit. Imports nothing of the
package's outside this folder."""
