"""From a record to what the pages show (Derived), under one policy.
Imports from base/, record/ and measure/, never from pages/."""
